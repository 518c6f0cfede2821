import { GalleryImage } from "../gallery";
import { type FrozenContent, frozenPreviewPayload, isSubtitleLook, type Size, useSlideSettings } from "../projection";
import { PreviewFrame, PreviewSlide } from "./PreviewFrame";

export interface FrozenPreviewProps {
  frozenContent: FrozenContent;
  aspectRatio: string;
  frame: Size | null;
  monitorWidth: number;
  monitorHeight: number;
  testId?: string;
}

/** The frozen picture: a gallery image, or the frozen slide in today's fonts, sizes and areas. */
export function FrozenPreview({ frozenContent, aspectRatio, frame, monitorWidth, monitorHeight, testId }: FrozenPreviewProps) {
  const settings = useSlideSettings();
  const frameProps = { aspectRatio, frame, monitorWidth, monitorHeight, testId, border: "frozen" as const };

  if (frozenContent.type === "image" && frozenContent.imagePath) {
    return (
      <PreviewFrame
        {...frameProps}
        overlay={
          <GalleryImage path={frozenContent.imagePath} alt="Congelado" className="absolute inset-0 h-full w-full object-fill" />
        }
      >
        {null}
      </PreviewFrame>
    );
  }
  const subtitle = isSubtitleLook(frozenContent.projectionMode, frozenContent.itemType === "bible");
  return (
    <PreviewFrame {...frameProps} background={subtitle ? "#00ff00" : undefined}>
      <PreviewSlide payload={frozenPreviewPayload(frozenContent, settings)} />
    </PreviewFrame>
  );
}
