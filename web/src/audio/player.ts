// One media element at a time: the cached file first, the song's own address
// once as a fallback (only online), and a 15 s load timer.
import { commands, convertFileSrc } from "../bridge";
import { reportError } from "../diagnostics";
import { LOAD_TIMEOUT_MS, canFallBack, chooseSource, isPlayableSource, isReadByPage, isRemoteSource } from "./model";

export interface PlayerState {
  isPlaying: boolean;
  currentTime: number;
  duration: number;
  isLoading: boolean;
  hasError: boolean;
}

export const IDLE: PlayerState = { isPlaying: false, currentTime: 0, duration: 0, isLoading: false, hasError: false };

/** What the player needs of a media element (an HTMLAudioElement in the page). */
export interface MediaElement {
  src: string;
  readyState: number;
  currentTime: number;
  duration: number;
  play(): Promise<void>;
  pause(): void;
  removeAttribute(name: string): void;
  load(): void;
  addEventListener(type: string, listener: () => void): void;
  removeEventListener(type: string, listener: () => void): void;
}

/** A file of the program's own schemes as the media element can load it. */
export interface LocalSource {
  url: string;
  release(): void;
}

export interface PlayerOptions {
  update: (patch: Partial<PlayerState>) => void;
  isOnline: () => boolean;
  onAudioEnd: () => void;
  createElement?: (src: string) => MediaElement;
  openLocal?: (address: string) => Promise<LocalSource>;
}

/**
 * The web view's media element loads only web, blob and file addresses, never
 * the program's own schemes: the page reads the file through the scheme and
 * hands the element a blob address, released with the element.
 */
async function openThroughPage(address: string): Promise<LocalSource> {
  const response = await fetch(address);
  if (!response.ok) throw new Error(`status ${response.status}`);
  const url = URL.createObjectURL(await response.blob());
  return { url, release: () => URL.revokeObjectURL(url) };
}

const HAVE_FUTURE_DATA = 3;

export class AudioPlayer {
  private element: MediaElement | null = null;
  private detach: (() => void) | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private hasError = false;
  private generation = 0;
  // Each source played (and each free) moves it on, so late events of an older source change nothing.
  private attempt = 0;
  private local: LocalSource | null = null;

  constructor(private readonly options: PlayerOptions) {}

  private create(src: string): MediaElement {
    return this.options.createElement ? this.options.createElement(src) : new Audio(src);
  }

  private set(patch: Partial<PlayerState>): void {
    if (patch.hasError !== undefined) this.hasError = patch.hasError;
    this.options.update(patch);
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private free(): void {
    this.attempt++;
    this.cancelTimer();
    this.detach?.();
    this.detach = null;
    const element = this.element;
    this.element = null;
    if (element) {
      element.pause();
      element.removeAttribute("src");
      element.load();
    }
    this.local?.release();
    this.local = null;
  }

  async loadAndPlay(audioUrl: string): Promise<void> {
    const generation = ++this.generation;
    this.set({ isLoading: true, hasError: false, isPlaying: false, currentTime: 0, duration: 0 });
    let cached: string | null = null;
    try {
      const path = await commands.get_cached_audio_path({ audioUrl });
      cached = path ? convertFileSrc(path) : null;
    } catch {
      cached = null;
    }
    if (generation !== this.generation) return;
    const { source, fallback } = chooseSource(audioUrl, cached);
    // Another scheme is never handed to the media element; offline, a web address cannot load.
    if (!isPlayableSource(source) || (!this.options.isOnline() && isRemoteSource(source))) {
      this.free();
      this.set({ hasError: true, isLoading: false });
      return;
    }
    await this.playSource(source, fallback);
  }

  private async playSource(source: string, fallback: string | null): Promise<void> {
    this.free();
    const attempt = this.attempt;
    const current = () => this.attempt === attempt;
    let failed = false;

    const fallBackOr = (warning: string, otherwise: () => void) => {
      if (canFallBack(source, fallback, this.options.isOnline())) {
        console.warn(warning);
        void this.playSource(fallback, null);
      } else {
        otherwise();
      }
    };
    const fail = () => {
      if (!current() || failed) return;
      failed = true;
      fallBackOr("[useAudioPlayer] cache URL falhou, tentando URL direta", () => {
        this.cancelTimer();
        this.set({ hasError: true, isLoading: false, isPlaying: false });
      });
    };
    // The timer also covers reading a file of the program's own schemes.
    this.timer = setTimeout(() => {
      this.timer = null;
      if (!current()) return;
      fallBackOr("[useAudioPlayer] timeout no cache, tentando URL direta", () => {
        console.error("[useAudioPlayer] loading timeout (15s)");
        reportError("audio.timeout", new Error("loading timeout (15s)"));
        this.set({ hasError: true, isLoading: false });
      });
    }, LOAD_TIMEOUT_MS);

    let address = source;
    if (isReadByPage(source)) {
      let local: LocalSource;
      try {
        local = await (this.options.openLocal ?? openThroughPage)(source);
      } catch (error) {
        console.error("[useAudioPlayer] leitura do arquivo local falhou:", error);
        fail();
        return;
      }
      if (!current()) {
        local.release();
        return;
      }
      this.local = local;
      address = local.url;
    }
    this.attach(address, current, fail);
  }

  /** A media element on `address` whose events count while `current()` holds. */
  private attach(address: string, current: () => boolean, fail: () => void): void {
    const element = this.create(address);
    this.element = element;
    let started = false;
    const start = () => {
      if (!current() || started) return;
      started = true;
      this.cancelTimer();
      element.play().then(
        () => current() && this.set({ isPlaying: true }),
        (error) => {
          if (!current()) return;
          console.error("[useAudioPlayer] play() failed:", error);
          reportError("audio.play", error);
          this.set({ hasError: true, isPlaying: false });
        },
      );
    };
    const listeners: Record<string, () => void> = {
      loadedmetadata: () => current() && this.set({ duration: element.duration }),
      canplay: () => {
        if (!current()) return;
        this.cancelTimer();
        this.set({ isLoading: false });
        start();
      },
      timeupdate: () => current() && this.set({ currentTime: element.currentTime }),
      ended: () => {
        if (!current()) return;
        this.set({ isPlaying: false });
        this.options.onAudioEnd();
      },
      error: fail,
    };
    for (const [type, listener] of Object.entries(listeners)) element.addEventListener(type, listener);
    this.detach = () => {
      for (const [type, listener] of Object.entries(listeners)) element.removeEventListener(type, listener);
    };
    if (element.readyState >= HAVE_FUTURE_DATA) start();
  }

  play(): void {
    const element = this.element;
    if (!element || this.hasError) return;
    element.play().then(
      () => this.element === element && this.set({ isPlaying: true }),
      (error) => {
        console.error("[useAudioPlayer] play() failed:", error);
        reportError("audio.play", error);
      },
    );
  }

  pause(): void {
    this.element?.pause();
    this.set({ isPlaying: false });
  }

  stop(): void {
    this.generation++;
    this.free();
    this.set({ ...IDLE });
  }

  seek(seconds: number): void {
    if (this.element) this.element.currentTime = seconds;
    this.set({ currentTime: seconds });
  }

  dispose(): void {
    this.generation++;
    this.free();
  }
}
