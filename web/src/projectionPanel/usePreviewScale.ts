import { useMeasuredSize } from "../projection";

/**
 * The factor that shrinks a drawing of the monitor's logical width to the
 * measured width of the preview frame behind `ref` (1 until measured), so that
 * the preview lays text out exactly as the projector does and only then scales.
 */
export function usePreviewScale(monitorWidth: number) {
  const [ref, size] = useMeasuredSize();
  const scale = size && size.width > 0 && monitorWidth > 0 ? size.width / monitorWidth : 1;
  return { ref, scale };
}
