// What the songs' and the Bible's service lists share; below both, so neither imports the other for it.
export { moveItem, removeItem } from "./model";
