// Who holds the projection screen: a slide of the service lists, a gallery
// picture, the slideshow or the clock. A feature that keeps sending to the
// screen on its own (the slideshow's timer, the clock's ticker) registers how
// it stops and which takers it gives way to; whoever takes the screen stops
// them. So the clock and the slideshow end each other without importing each
// other, and this core imports no feature. Every owner also registers how it
// puts its picture on a monitor again, so that a projection that paused for a
// monitor that went away, or moved to another one, comes back the same way
// whoever holds the screen.

export type ScreenOwner = "slides" | "image" | "slideshow" | "clock";

interface Registration {
  stop: () => void;
  yieldsTo: ReadonlySet<ScreenOwner>;
}

/** An owner that projects apart from the slides (the clock): whether it is on screen, and how it closes the projection. */
export interface OwnProjection {
  isOn: () => boolean;
  close: () => void;
}

const owners = new Map<ScreenOwner, Registration>();
const ownProjections = new Map<ScreenOwner, OwnProjection>();
const reprojections = new Map<ScreenOwner, (monitor: string) => void>();
let holder: ScreenOwner | null = null;

/** Registers how `owner` stops when one of `yieldsTo` takes the screen; a later call replaces it. */
export function registerScreenOwner(owner: ScreenOwner, yieldsTo: ScreenOwner[], stop: () => void): void {
  owners.set(owner, { stop, yieldsTo: new Set(yieldsTo) });
}

/** `taker` goes on screen: every owner that gives way to it stops. */
export function takeScreen(taker: ScreenOwner): void {
  holder = taker;
  for (const [owner, { stop, yieldsTo }] of owners) {
    if (owner !== taker && yieldsTo.has(taker)) stop();
  }
}

/** Registers an owner that projects apart from the slides; the projection's stop closes it instead. */
export function registerOwnProjection(owner: ScreenOwner, projection: OwnProjection): void {
  ownProjections.set(owner, projection);
}

/** The projection apart from the slides that is on screen now, if any. */
export function ownProjectionOnScreen(): OwnProjection | undefined {
  for (const projection of ownProjections.values()) if (projection.isOn()) return projection;
  return undefined;
}

/** Registers how `owner` puts what it shows on `monitor` again, on a window that may not exist yet. */
export function registerReprojection(owner: ScreenOwner, again: (monitor: string) => void): void {
  reprojections.set(owner, again);
}

/** The owner that took the screen last. */
export function screenHolder(): ScreenOwner | null {
  return holder;
}

/** Whoever holds the screen shows its picture on `monitor` again. */
export function projectAgain(monitor: string): void {
  if (holder) reprojections.get(holder)?.(monitor);
}

/** Forgets who holds the screen (tests). */
export function resetScreenHolder(): void {
  holder = null;
}
