// The console's settings tab: the header, the sections' sidebar and the open
// section, with the area editor over everything while an area is edited.
import { HelpCircle, MonitorSmartphone, Palette, Settings2, type LucideIcon } from "lucide-react";
import { backgroundUrlOf } from "../projection";
import { GuideHelpButton } from "../support";
import { useSettingsStore } from "../settings";
import { AreaSelector } from "./AreaSelector";
import { HelpSection } from "./HelpSection";
import { AREA_FIELD, SECTIONS, backgroundFieldOf, type SectionId } from "./model";
import { RemoteSection } from "./RemoteSection";
import { SystemSection, type ShowSuccess } from "./SystemSection";
import {
  useClockBackgroundUrl,
  useFontOptions,
  useMonitorShape,
  useSettingsPanel,
  useWideWindow,
} from "./useSettingsPanel";
import { VisualSection } from "./VisualSection";

const SECTION_ICON: Record<SectionId, LucideIcon> = {
  visual: Palette,
  system: Settings2,
  remote: MonitorSmartphone,
  help: HelpCircle,
};

const AREA_SETTER = {
  title: "setTitleArea",
  content: "setContentArea",
  lyrics: "setLyricsArea",
  bibleTitle: "setBibleTitleArea",
  bibleContent: "setBibleContentArea",
} as const;

export interface SettingsPanelProps {
  /** The console's transient success notice; 3000 ms when no duration is given. */
  showSuccess: ShowSuccess;
}

export function SettingsPanel({ showSuccess }: SettingsPanelProps) {
  const panel = useSettingsPanel();
  const wide = useWideWindow();
  const monitor = useMonitorShape();
  const fontOptions = useFontOptions();
  const clockBackground = useSettingsStore((s) => s.clockBackground);
  const clockBackgroundUrl = useClockBackgroundUrl(clockBackground);
  const editorBackground = useSettingsStore((s) => s[backgroundFieldOf(panel.previewTab)]);
  const editedArea = useSettingsStore((s) => (panel.editingArea ? s[AREA_FIELD[panel.editingArea]] : null));
  const { section } = panel;

  return (
    <div data-testid="settings-panel" className="flex h-full min-h-0 flex-col gap-4 p-6">
      <header className="flex flex-wrap items-start gap-3">
        <div className="min-w-0 flex-1">
          <h1 className="text-2xl font-bold">Painel de Configurações</h1>
          <p className="text-sm text-muted-foreground">Gerencie a identidade visual da sua projeção em tempo real.</p>
        </div>
        <span className="rounded-full bg-primary/15 px-3 py-1 text-xs font-semibold text-primary">Modo Edição Ativo</span>
        {section === "visual" && <GuideHelpButton section="visual" />}
        {section === "system" && <GuideHelpButton section="sistema" />}
      </header>
      <div className="flex min-h-0 flex-1 gap-6">
        <nav aria-label="Seções de configuração" className={`flex shrink-0 flex-col gap-1 ${wide ? "w-56" : ""}`}>
          {SECTIONS.map(({ id, label, description }) => {
            const Icon = SECTION_ICON[id];
            const open = section === id;
            return (
              <button
                key={id}
                type="button"
                aria-current={open ? "page" : undefined}
                aria-label={wide ? undefined : label}
                title={wide ? undefined : label}
                onClick={() => panel.setSection(id)}
                className={`flex items-center gap-3 rounded-lg p-2.5 text-left ${
                  open ? "bg-primary/15 text-primary" : "text-muted-foreground hover:bg-muted hover:text-foreground"
                }`}
              >
                <Icon size={20} aria-hidden className="shrink-0" />
                {wide && (
                  <span className="min-w-0">
                    <span className="block text-sm font-semibold">{label}</span>
                    <span className="block text-xs opacity-80">{description}</span>
                  </span>
                )}
              </button>
            );
          })}
        </nav>
        <div className="flex min-h-0 min-w-0 flex-1 flex-col overflow-y-auto">
          {section === "visual" && (
            <VisualSection
              tab={panel.previewTab}
              onTab={panel.setPreviewTab}
              wide={wide}
              monitor={monitor}
              fontOptions={fontOptions}
              clockBackgroundUrl={clockBackgroundUrl}
              onEditArea={panel.setEditingArea}
            />
          )}
          {section === "system" && <SystemSection showSuccess={showSuccess} />}
          {section === "remote" && <RemoteSection />}
          {section === "help" && <HelpSection />}
        </div>
      </div>
      {panel.editingArea && editedArea && (
        <AreaSelector
          backgroundSrc={backgroundUrlOf(editorBackground) ?? ""}
          initialArea={editedArea}
          onSelect={(area) => {
            useSettingsStore.getState()[AREA_SETTER[panel.editingArea!]](area);
            panel.setEditingArea(null);
          }}
          onCancel={() => panel.setEditingArea(null)}
        />
      )}
    </div>
  );
}
