// The console route: the single boot run with its splash, then the frame with
// the navigation rail, the active tab and the dialogs that belong to the frame.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { BiblePanel, bibleHeading, useBibleBrowser, useBibleStore, type BibleBrowser } from "../bible";
import { ClockScreen } from "../clock";
import { NowPlayingBar, useAudioController, useAudioPrecache, useNowPlayingVisible, type AudioController } from "../audio";
import { useCrashReport, useGuideMenuListener, useTelemetry, type GuideSection } from "../diagnostics";
import { ProjectionPanel } from "../projectionPanel";
import { GuideHelpButton, useFeedback } from "../support";
import { useUiStore, type Tab } from "../frame";
import { GalleryMainPanel, GallerySidebar, GalleryUndoToast } from "../gallery";
import {
  DuplicateSongDialog,
  ServiceList,
  SongEditor,
  SongList,
  selectBibleText,
  useSongEditor,
  useSongStore,
  useSongSync,
  type SongEditorState,
} from "../songs";
import { SettingsPanel } from "../settingsScreen";
import { RemoteBridge } from "../remoteControl";
import { StatusToast } from "../ui";
import { UpdateBanner, useUpdateChecker } from "../updates";
import { useAppInitStore } from "./appInitStore";
import { boot } from "./boot";
import { NavRail } from "./NavRail";
import { SplashScreen } from "./SplashScreen";
import { StopProjectionDialog } from "./StopProjectionDialog";
import { SupportDialogs, type SupportDialogsProps } from "./SupportDialogs";
import { whenTabOpens } from "./tabGuard";
import { useTabGuard } from "./useTabGuard";

// Once per page load, however often App mounts.
let splashFinished = false;

export function resetSplash(): void {
  splashFinished = false;
}

export function App() {
  const isInitialized = useAppInitStore((s) => s.isInitialized);
  useSongSync({ automatic: true, ready: isInitialized });
  useTelemetry();
  useUpdateChecker();
  useGuideMenuListener();
  const crash = useCrashReport();
  const feedback = useFeedback();
  const editor = useSongEditor();
  const tabGuard = useTabGuard();
  const [progress, setProgress] = useState(() => (useAppInitStore.getState().isInitialized ? 100 : 0));
  const [splashVisible, setSplashVisible] = useState(!splashFinished);
  const [bootError, setBootError] = useState<Error | null>(null);

  useEffect(() => {
    if (useAppInitStore.getState().isInitialized) {
      setProgress(100);
      return;
    }
    let alive = true;
    const run = boot();
    setProgress((p) => Math.max(p, 30));
    run.then(
      () => alive && setProgress(100),
      (error: Error) => alive && setBootError(error),
    );
    return () => {
      alive = false;
    };
  }, []);

  // The frame is usable once the stores are loaded, while the prewarm may still wait.
  useEffect(() => {
    if (isInitialized) setProgress(100);
  }, [isInitialized]);

  const completeSplash = useCallback(() => {
    splashFinished = true;
    setSplashVisible(false);
  }, []);

  if (bootError) throw bootError;

  return (
    <>
      {isInitialized && (
        <ConsoleFrame
          editor={editor}
          tabGuard={tabGuard}
          support={{ crash, feedback, splashFinished: !splashVisible }}
        />
      )}
      {splashVisible && <SplashScreen progress={progress} onComplete={completeSplash} />}
    </>
  );
}

function ConsoleFrame({
  editor,
  tabGuard,
  support,
}: {
  editor: SongEditorState;
  tabGuard: ReturnType<typeof useTabGuard>;
  support: SupportDialogsProps;
}) {
  const activeTab = useUiStore((s) => s.activeTab);
  // Mounted with the frame so the translation loads as soon as the console starts.
  const bible = useBibleBrowser();
  const audio = useAudioController();
  useAudioPrecache();
  const barHasSong = useNowPlayingVisible(audio);
  const isPlayerVisible = barHasSong && showsAudioBar(activeTab, audio);

  // Subtitle mode ends whenever the operator opens the Bible tab.
  useEffect(() => whenTabOpens(activeTab), [activeTab]);

  return (
    <div className="flex h-screen flex-col bg-background text-foreground">
      <UpdateBanner />
      <RemoteBridge />
      <div className="flex min-h-0 flex-1">
        <NavRail activeTab={activeTab} onTabChange={tabGuard.handleTabChange} onFeedbackClick={support.feedback.open} />
        <TabContent tab={activeTab} editor={editor} bible={bible} />
      </div>
      {showsAudioBar(activeTab, audio) && <NowPlayingBar audio={audio} />}
      <DuplicateSongDialog
        isOpen={editor.showDuplicateModal}
        title={editor.duplicateTitle}
        onClose={() => editor.setShowDuplicateModal(false)}
      />
      <StatusToast isVisible={editor.showSuccessToast} message={editor.successMessage} variant={editor.toastIsError ? "error" : "success"} />
      <GalleryUndoToast isPlayerVisible={isPlayerVisible} />
      <StopProjectionDialog isOpen={tabGuard.showModal} onConfirm={() => void tabGuard.confirmTabChange()} onCancel={tabGuard.cancelTabChange} />
      <SupportDialogs {...support} />
    </div>
  );
}

/** The songs tab always has the audio bar; the others only while audio plays; the editor never. */
function showsAudioBar(tab: Tab, audio: AudioController): boolean {
  if (tab === "songs") return true;
  return tab !== "editor" && audio.isPlaying;
}

function Sidebar({
  title,
  subtitle,
  guide,
  children,
}: {
  title: string;
  subtitle: string;
  guide: GuideSection;
  children?: ReactNode;
}) {
  return (
    <aside className="flex h-full w-[340px] shrink-0 flex-col gap-3 border-r border-border bg-card p-4">
      <header className="flex items-start gap-2">
        <div className="min-w-0 flex-1">
          <h1 className="text-lg font-semibold leading-tight">{title}</h1>
          <p className="text-xs text-muted-foreground">{subtitle}</p>
        </div>
        <GuideHelpButton section={guide} />
      </header>
      {children}
    </aside>
  );
}

/** One collapsed flag per service list; a collapsed list opens by itself when it grows. */
function useServiceListCollapse(length: number, startCollapsed: boolean) {
  const [collapsed, setCollapsed] = useState(startCollapsed);
  const previous = useRef(length);
  useEffect(() => {
    if (length > previous.current) setCollapsed(false);
    previous.current = length;
  }, [length]);
  return [collapsed, () => setCollapsed((c) => !c)] as const;
}


function TabContent({ tab, editor, bible }: { tab: Tab; editor: SongEditorState; bible: BibleBrowser }) {
  const songCount = useSongStore((s) => s.playlist.length);
  const textCount = useBibleStore((s) => s.biblePlaylist.length);
  const bibleVersion = useBibleStore((s) => s.bibleVersion);
  const [songsCollapsed, toggleSongs] = useServiceListCollapse(songCount, false);
  const [textsCollapsed, toggleTexts] = useServiceListCollapse(textCount, true);

  switch (tab) {
    case "songs":
      return (
        <>
          <Sidebar title="Louvores" subtitle="Biblioteca e Adoração" guide="louvor">
            <SongList />
            <ServiceList activeTab="songs" isCollapsed={songsCollapsed} onToggleCollapse={toggleSongs} onSelectBibleVerse={selectBibleText} />
          </Sidebar>
          <main className="flex min-w-0 flex-1 flex-col">
            <ProjectionPanel />
          </main>
        </>
      );
    case "bible":
      return (
        <>
          <Sidebar title={bibleHeading(bibleVersion)} subtitle="Navegação por Livros" guide="biblia">
            <BiblePanel browser={bible} />
            <ServiceList activeTab="bible" isCollapsed={textsCollapsed} onToggleCollapse={toggleTexts} onSelectBibleVerse={selectBibleText} />
          </Sidebar>
          <main className="flex min-w-0 flex-1 flex-col">
            <ProjectionPanel />
          </main>
        </>
      );
    case "gallery":
      return (
        <>
          <Sidebar title="Galeria de Imagens" subtitle="Imagens para Projeção" guide="galeria">
            <GallerySidebar />
          </Sidebar>
          <main className="flex min-w-0 flex-1 flex-col">
            <GalleryMainPanel />
          </main>
        </>
      );
    case "clock":
      return (
        <main className="min-w-0 flex-1 overflow-y-auto">
          <ClockScreen guide={<GuideHelpButton section="relogio" />} />
        </main>
      );
    case "editor":
      return (
        <main className="flex min-w-0 flex-1">
          <SongEditor editor={editor} />
        </main>
      );
    case "settings":
      return (
        <main className="flex min-w-0 flex-1 flex-col">
          <SettingsPanel showSuccess={editor.showSuccess} />
        </main>
      );
  }
}
