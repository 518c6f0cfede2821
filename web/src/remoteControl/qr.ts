// The QR image of the phones' address. The encoder is loaded the first time an
// image is needed, so the console's first paint never waits for it.
import { QR_SIZE } from "./model";

export type QrEncoder = (text: string) => Promise<string>;

let loaded: Promise<QrEncoder> | null = null;

function loadEncoder(): Promise<QrEncoder> {
  if (!loaded) {
    const attempt = import("qrcode").then(
      (module): QrEncoder =>
        (text) => module.toDataURL(text, { width: QR_SIZE, margin: 1, errorCorrectionLevel: "M" }),
    );
    // A failed load is tried again the next time, not remembered.
    attempt.catch(() => {
      if (loaded === attempt) loaded = null;
    });
    loaded = attempt;
  }
  return loaded;
}

const defaultEncoder: QrEncoder = async (text) => (await loadEncoder())(text);
let encoder: QrEncoder = defaultEncoder;

/** A 200 × 200 PNG data URL of `text`, margin 1, error correction "M". */
export function qrDataUrl(text: string): Promise<string> {
  return encoder(text);
}

/** For tests: makes images through `replacement`, given the real encoder; none restores it. */
export function setQrEncoder(replacement?: (real: QrEncoder) => QrEncoder): void {
  encoder = replacement ? replacement(defaultEncoder) : defaultEncoder;
}
