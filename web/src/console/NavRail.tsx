// The 72-pixel navigation rail: the five tabs on top, theme, support, options
// and the version at the bottom.
import { BookOpen, Clock, Image, LifeBuoy, ListMusic, Moon, PenLine, Settings, Sun, type LucideIcon } from "lucide-react";
import { useSettingsStore } from "../settings";
import type { Tab } from "../frame";
import { APP_VERSION } from "../version";

const TABS: Array<{ tab: Tab; label: string; icon: LucideIcon }> = [
  { tab: "songs", label: "Louvor", icon: ListMusic },
  { tab: "bible", label: "Bíblia", icon: BookOpen },
  { tab: "gallery", label: "Galeria", icon: Image },
  { tab: "clock", label: "Relógio", icon: Clock },
  { tab: "editor", label: "Editar", icon: PenLine },
];

const railButton =
  "flex w-full flex-col items-center gap-1 rounded-lg px-1 py-2 text-[10px] font-semibold uppercase tracking-wide outline-none transition-colors focus-visible:ring-2 focus-visible:ring-sidebar-primary";
const idle = "text-sidebar-foreground/70 hover:bg-sidebar-accent hover:text-sidebar-foreground";
const active = "bg-sidebar-accent text-sidebar-primary";

export function ThemeToggle() {
  const theme = useSettingsStore((s) => s.theme);
  const setTheme = useSettingsStore((s) => s.setTheme);
  const dark = theme === "dark";
  const label = dark ? "Mudar para tema claro" : "Mudar para tema escuro";
  const Icon = dark ? Sun : Moon;
  return (
    <button
      type="button"
      className={`${railButton} ${idle}`}
      aria-label={label}
      title={label}
      aria-pressed={dark}
      onClick={() => setTheme(dark ? "light" : "dark")}
    >
      <Icon size={20} aria-hidden />
      <span aria-hidden>Tema</span>
    </button>
  );
}

export function VersionBadge() {
  return <span className="mt-1 text-[10px] font-medium text-sidebar-foreground/50">v{APP_VERSION}</span>;
}

export function NavRail({
  activeTab,
  onTabChange,
  onFeedbackClick,
}: {
  activeTab: Tab;
  onTabChange: (tab: Tab) => void;
  onFeedbackClick: () => void;
}) {
  return (
    <nav aria-label="Navegação" className="flex h-full w-[72px] shrink-0 flex-col items-center gap-1 bg-sidebar px-1.5 py-3 text-sidebar-foreground">
      <img src="/orvalen-logo.svg" alt="Orvalen" className="mb-3 h-6 w-auto" />
      {TABS.map(({ tab, label, icon: Icon }) => (
        <button
          key={tab}
          type="button"
          data-tab={tab}
          aria-current={activeTab === tab ? "page" : undefined}
          className={`${railButton} ${activeTab === tab ? active : idle}`}
          onClick={() => onTabChange(tab)}
        >
          <Icon size={20} aria-hidden />
          <span>{label}</span>
        </button>
      ))}
      <div className="mt-auto flex w-full flex-col items-center gap-1">
        <ThemeToggle />
        <button type="button" className={`${railButton} ${idle}`} onClick={onFeedbackClick}>
          <LifeBuoy size={20} aria-hidden />
          <span>Suporte</span>
        </button>
        <button
          type="button"
          data-tab="settings"
          aria-pressed={activeTab === "settings"}
          className={`${railButton} ${activeTab === "settings" ? active : idle}`}
          onClick={() => onTabChange("settings")}
        >
          <Settings size={20} aria-hidden />
          <span>Opções</span>
        </button>
        <VersionBadge />
      </div>
    </nav>
  );
}
