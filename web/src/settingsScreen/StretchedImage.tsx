/** A picture stretched over its whole (positioned) parent, as the projection stretches its background. */
export function StretchedImage({ src, alt = "", className = "" }: { src: string; alt?: string; className?: string }) {
  return (
    <img
      src={src}
      alt={alt}
      draggable={false}
      decoding="async"
      className={`absolute inset-0 h-full w-full ${className}`.trim()}
      style={{ objectFit: "fill" }}
    />
  );
}
