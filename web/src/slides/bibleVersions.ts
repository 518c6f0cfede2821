// The Bible translation slots and the names shown for them, shared by the
// console and the phone page so both call a text by the same name.

/** The slot identifiers stored in settings and sent to phones. */
export const BIBLE_VERSIONS = ["ARC", "ACF", "ARA"] as const;
export type BibleVersion = (typeof BIBLE_VERSIONS)[number];

/**
 * What the operator reads for each slot: the slots keep their identifiers, but
 * the texts they carry are not the editions those identifiers name.
 */
export const BIBLE_LABELS: Record<BibleVersion, string> = {
  ARC: "ARC 1911",
  ACF: "BLIVRE",
  ARA: "NVA",
};
