// Files of the data directory shown through in-memory object URLs: gallery
// images and the clock background. At most MAX_CACHED_IMAGES are kept.
export const MAX_CACHED_IMAGES = 20;

export class ImageCache {
  private entries = new Map<string, string>();
  private loading = new Map<string, Promise<string>>();
  /** The URL on screen now; never evicted. */
  shownUrl: string | null = null;

  constructor(
    private readBytes: (path: string) => Promise<Uint8Array>,
    private createUrl: (bytes: Uint8Array) => string = (bytes) =>
      URL.createObjectURL(new Blob([bytes as BlobPart])),
    private revokeUrl: (url: string) => void = (url) => URL.revokeObjectURL(url),
  ) {}

  peek(path: string): string | undefined {
    return this.entries.get(path);
  }

  /** The object URL of a file, reading it only when it is not cached. */
  load(path: string): Promise<string> {
    const cached = this.entries.get(path);
    if (cached) return Promise.resolve(cached);
    const running = this.loading.get(path);
    if (running) return running;
    const promise = this.readBytes(path)
      .then((bytes) => {
        const url = this.createUrl(bytes);
        this.add(path, url);
        return url;
      })
      .finally(() => this.loading.delete(path));
    this.loading.set(path, promise);
    return promise;
  }

  private add(path: string, url: string): void {
    if (this.entries.size >= MAX_CACHED_IMAGES) {
      for (const [oldPath, oldUrl] of this.entries) {
        if (oldUrl === this.shownUrl) continue;
        this.entries.delete(oldPath);
        this.revokeUrl(oldUrl);
        break;
      }
    }
    this.entries.set(path, url);
  }

  clear(): void {
    for (const url of this.entries.values()) this.revokeUrl(url);
    this.entries.clear();
  }

  get size(): number {
    return this.entries.size;
  }
}
