// Keeps the phone's screen on while the page drives the projection: a hidden
// muted video (what older phone browsers honour) and a screen wake lock where
// the browser has one, asked again whenever the page is shown again.
import { MP4_CLIP, WEBM_CLIP } from "./keepAwakeClips";

interface WakeLockApi {
  request(type: "screen"): Promise<unknown>;
}

let enabled = false;

function startVideo(): void {
  try {
    const video = document.createElement("video");
    video.setAttribute("playsinline", "");
    video.setAttribute("webkit-playsinline", "");
    video.setAttribute("aria-hidden", "true");
    video.muted = true;
    video.loop = true;
    video.src = video.canPlayType("video/mp4") !== "" ? MP4_CLIP : WEBM_CLIP;
    Object.assign(video.style, {
      position: "fixed",
      left: "0",
      bottom: "0",
      width: "1px",
      height: "1px",
      opacity: "0.01",
      pointerEvents: "none",
    });
    document.body.appendChild(video);
    const started = video.play();
    if (started && typeof started.catch === "function") started.catch(() => {});
  } catch {
    // No inline video here; the wake lock may still do.
  }
}

function requestWakeLock(): void {
  const wakeLock = (navigator as { wakeLock?: WakeLockApi }).wakeLock;
  if (!wakeLock) return;
  try {
    wakeLock.request("screen").catch(() => {});
  } catch {
    // Refused outright: the page works without it.
  }
}

/** Starts the keep-awake once per page load; call it inside a user gesture. */
export function enableKeepAwake(): void {
  if (enabled) return;
  enabled = true;
  startVideo();
  requestWakeLock();
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") requestWakeLock();
  });
}
