import { BookOpen, ListMusic, Music, Radio } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { KeyboardEvent } from "react";
import type { RemoteState } from "./connection";
import { BibleTab } from "./BibleTab";
import { enableKeepAwake } from "./keepAwake";
import { LiveTab } from "./LiveTab";
import { LoginScreen } from "./LoginScreen";
import { TAB_LABELS, TAB_ORDER, statusLabel, tabForKey, type TabId } from "./model";
import { PlaylistTab } from "./PlaylistTab";
import { useRemote } from "./RemoteProvider";
import { SongsTab } from "./SongsTab";
import { ConnectionBanner, SlideNav } from "./widgets";

const TAB_ICONS = { live: Radio, songs: Music, bible: BookOpen, playlist: ListMusic } as const;

export function RemoteHeader({ state }: { state: RemoteState }) {
  const label = statusLabel(state.phase);
  const ok = label === "Conectado";
  return (
    <header className="flex h-12 shrink-0 items-center justify-between px-4 mt-[env(safe-area-inset-top)]">
      <span className="text-lg font-extrabold tracking-tight">Orvalen</span>
      <span
        className={`flex items-center gap-2 rounded-full px-3 py-1 text-xs font-semibold ${
          ok ? "bg-green-500/15 text-green-300" : "bg-amber-500/15 text-amber-200"
        }`}
      >
        <span className={`h-2 w-2 rounded-full ${ok ? "bg-green-400" : "bg-amber-400"}`} aria-hidden="true" />
        {label}
      </span>
    </header>
  );
}

export function TabBar({ tab, onChange }: { tab: TabId; onChange: (tab: TabId) => void }) {
  const buttons = useRef(new Map<TabId, HTMLButtonElement>());
  const onKeyDown = (event: KeyboardEvent) => {
    const next = tabForKey(tab, event.key);
    if (!next) return;
    event.preventDefault();
    onChange(next);
    buttons.current.get(next)?.focus();
  };
  return (
    <nav
      role="tablist"
      aria-label="Seções"
      onKeyDown={onKeyDown}
      className="remote-tabbar flex shrink-0 border-t border-white/5 bg-surface landscape:flex-col landscape:justify-center landscape:border-t-0 landscape:border-r"
    >
      {TAB_ORDER.map((id) => {
        const Icon = TAB_ICONS[id];
        const chosen = id === tab;
        return (
          <button
            key={id}
            ref={(el) => {
              if (el) buttons.current.set(id, el);
              else buttons.current.delete(id);
            }}
            type="button"
            role="tab"
            id={`tab-${id}`}
            aria-selected={chosen}
            aria-controls="panel"
            tabIndex={chosen ? 0 : -1}
            onClick={() => onChange(id)}
            className={`flex min-h-14 flex-1 flex-col items-center justify-center gap-1 text-xs font-semibold landscape:flex-none landscape:py-3 ${
              chosen ? "text-accent" : "text-gray-400"
            }`}
          >
            <Icon size={22} aria-hidden="true" />
            {TAB_LABELS[id]}
          </button>
        );
      })}
    </nav>
  );
}

function TabScreen({ tab, choose }: { tab: TabId; choose: (tab: TabId) => void }) {
  const toLive = () => choose("live");
  switch (tab) {
    case "live":
      return <LiveTab onChoose={() => choose("songs")} />;
    case "songs":
      return <SongsTab onPicked={toLive} />;
    case "bible":
      return <BibleTab onPicked={toLive} />;
    case "playlist":
      return <PlaylistTab onPicked={toLive} />;
  }
}

export function RemoteApp() {
  const { conn, state, toast } = useRemote();
  const [tab, setTab] = useState<TabId>("live");
  const loggedIn = state.auth === "ok" && (state.issue === null || state.issue === "unreachable");

  useEffect(() => {
    conn.start();
    return () => conn.stop();
  }, [conn]);

  useEffect(() => {
    if (!loggedIn) return;
    const onFirstTouch = () => {
      document.removeEventListener("pointerdown", onFirstTouch, true);
      enableKeepAwake();
    };
    document.addEventListener("pointerdown", onFirstTouch, true);
    return () => document.removeEventListener("pointerdown", onFirstTouch, true);
  }, [loggedIn]);

  const announced = toast ?? (loggedIn ? statusLabel(state.phase) : "");

  return (
    <>
      <div role="status" aria-live="polite" className="sr-only">
        {announced}
      </div>
      {loggedIn ? (
        <div className="flex h-dvh flex-col landscape:flex-row-reverse">
          <div className="remote-content flex min-h-0 min-w-0 flex-1 flex-col">
            <RemoteHeader state={state} />
            <div role="tabpanel" id="panel" aria-labelledby={`tab-${tab}`} className="flex min-h-0 flex-1 flex-col">
              <TabScreen tab={tab} choose={setTab} />
            </div>
            {tab !== "live" && (
              <div className="flex shrink-0 flex-col gap-2 border-t border-white/5 bg-surface/60 px-3 py-2">
                {tab !== "bible" && <ConnectionBanner />}
                <SlideNav size="mini" />
              </div>
            )}
          </div>
          <TabBar tab={tab} onChange={setTab} />
        </div>
      ) : (
        <LoginScreen
          state={state}
          onSubmit={(code, password) => conn.submitCredentials(code, password)}
          onRetry={() => conn.retry()}
        />
      )}
      {toast && (
        <div className="remote-fade pointer-events-none fixed bottom-24 left-1/2 z-50 max-w-[90%] -translate-x-1/2 rounded-full bg-white px-4 py-2 text-center text-sm font-semibold text-black shadow-lg">
          {toast}
        </div>
      )}
    </>
  );
}
