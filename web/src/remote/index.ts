// The phone page's parts that tests and benchmarks reach from outside.
export { createRemoteConnection, createSafeStorage, RemoteConnection } from "./connection";
export type { RemoteState, Reply, SocketLike, StorageLike } from "./connection";
export { sanitizeSlide, sanitizeSlideHtml } from "./sanitize";
