import type { Song } from "../bridge";

/** A song record as the native side returns it, with empty optional fields. */
export function testSong(id: number, title: string, fields: Partial<Song> = {}): Song {
  return {
    id,
    title,
    content: "",
    collection: "CIA",
    apiId: null,
    number: null,
    themeName: null,
    isOverride: false,
    addedAt: null,
    audioUrl: null,
    subtitle: null,
    ...fields,
  };
}
