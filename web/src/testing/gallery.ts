import type { ImageInfo } from "../bridge";

/** A gallery image under /p/, in the tag 7 unless `fields` say otherwise. */
export function testImage(filename: string, fields: Partial<ImageInfo> = {}): ImageInfo {
  return { filename, path: `/p/${filename}`, size: 1, sort_ts: 1, archived: false, tag_ids: [7], ...fields };
}
