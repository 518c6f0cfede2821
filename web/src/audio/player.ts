// One media element at a time: the cached file first, the song's own address
// once as a fallback (only online), and a 15 s load timer.
import { commands, convertFileSrc } from "../bridge";
import { reportError } from "../diagnostics";
import { LOAD_TIMEOUT_MS, canFallBack, chooseSource, isPlayableSource, isRemoteSource } from "./model";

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

export interface PlayerOptions {
  update: (patch: Partial<PlayerState>) => void;
  isOnline: () => boolean;
  onAudioEnd: () => void;
  createElement?: (src: string) => MediaElement;
}

const HAVE_FUTURE_DATA = 3;

export class AudioPlayer {
  private element: MediaElement | null = null;
  private detach: (() => void) | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private hasError = false;
  private generation = 0;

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
    this.playSource(source, fallback);
  }

  private playSource(source: string, fallback: string | null): void {
    this.free();
    const element = this.create(source);
    this.element = element;
    const current = () => this.element === element;
    let started = false;
    let failed = false;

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
    const fallBackOr = (warning: string, otherwise: () => void) => {
      if (canFallBack(source, fallback, this.options.isOnline())) {
        console.warn(warning);
        this.playSource(fallback, null);
      } else {
        otherwise();
      }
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
      error: () => {
        if (!current() || failed) return;
        failed = true;
        fallBackOr("[useAudioPlayer] cache URL falhou, tentando URL direta", () => {
          this.cancelTimer();
          this.set({ hasError: true, isLoading: false, isPlaying: false });
        });
      },
    };
    for (const [type, listener] of Object.entries(listeners)) element.addEventListener(type, listener);
    this.detach = () => {
      for (const [type, listener] of Object.entries(listeners)) element.removeEventListener(type, listener);
    };
    this.timer = setTimeout(() => {
      this.timer = null;
      if (!current()) return;
      fallBackOr("[useAudioPlayer] timeout no cache, tentando URL direta", () => {
        console.error("[useAudioPlayer] loading timeout (15s)");
        reportError("audio.timeout", new Error("loading timeout (15s)"));
        this.set({ hasError: true, isLoading: false });
      });
    }, LOAD_TIMEOUT_MS);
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
