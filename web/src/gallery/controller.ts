// The gallery's projection buttons: work that crosses into the projection
// feature's state lives here rather than in the stores or the screens.
import type { ImageInfo } from "../bridge";
import { reportError } from "../diagnostics";
import { closeProjection, selectedMonitorName, useProjectionStore } from "../projection";
import { useGalleryStore } from "./galleryStore";
import { failureText } from "./model";
import { stopSlideshow } from "./slideshowStore";

/** "Projetar": the projecting flag first, then the image; a failure takes the flag back and shows why. */
export async function projectSelectedImage(): Promise<void> {
  const { selectedImage, projectImage, setGalleryError } = useGalleryStore.getState();
  if (!selectedImage || useProjectionStore.getState().isFrozen) return;
  useProjectionStore.getState().setIsProjecting(true);
  try {
    await projectImage(selectedImage, selectedMonitorName());
  } catch (error) {
    console.error("Erro ao projetar imagem:", error);
    reportError("store.projectImage", error);
    // Nothing reached the screen: the console must not believe it projects.
    useProjectionStore.getState().setIsProjecting(false);
    setGalleryError(failureText(error, "Erro ao projetar imagem."));
  }
}

/** "Parar": ends a slideshow and the projection. */
export async function stopGalleryProjection(): Promise<void> {
  stopSlideshow("user");
  const projection = useProjectionStore.getState();
  projection.setIsProjecting(false);
  projection.setIsFrozen(false);
  try {
    await closeProjection();
  } catch (error) {
    console.error("Erro ao fechar projeção:", error);
    reportError("gallery.closeProjection", error);
  }
}

/** Freezes the shown image (keeping a copy for the previews) or thaws the projection. */
export function toggleGalleryFreeze(image: ImageInfo | null): void {
  const projection = useProjectionStore.getState();
  if (!projection.isFrozen && image) {
    projection.setFrozenContent({
      type: "image",
      content: "",
      title: image.filename,
      background: null,
      itemType: "image",
      titleColor: "",
      lyricsColor: "",
      projectionMode: "",
      subtitleFontSize: 0,
      imagePath: image.path,
    });
  }
  projection.setIsFrozen(!projection.isFrozen);
}

/** Deletes after the operator confirmed, stopping a running projection first. */
export async function confirmDeleteImage(filename: string): Promise<boolean> {
  const projection = useProjectionStore.getState();
  if (projection.isProjecting || projection.isFrozen) await stopGalleryProjection();
  return useGalleryStore.getState().deleteImage(filename);
}
