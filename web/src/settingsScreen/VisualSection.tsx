// The visual section: the tab buttons, the live preview in wide windows and
// the control column of the selected tab. Every control saves its own key at once.
import { backgroundUrlOf } from "../projection";
import { useSettingsStore } from "../settings";
import { Select } from "../ui";
import type { FontOption } from "./fontOptions";
import { pickClockBackground, pickProjectionBackground, removeClockBackground } from "./controller";
import { AreaRow, BackgroundButton, ColorRow, ColumnHeading, Typography } from "./controls";
import { CLOCK_POSITION_OPTIONS, PREVIEW_TABS, type AreaTarget, type MonitorShape, type PreviewTab } from "./model";
import { SettingsPreview } from "./SettingsPreview";

export interface VisualSectionProps {
  tab: PreviewTab;
  onTab: (tab: PreviewTab) => void;
  wide: boolean;
  monitor: MonitorShape;
  fontOptions: (current: string) => FontOption[];
  clockBackgroundUrl: string | null;
  onEditArea: (area: AreaTarget) => void;
}

const urlOf = (path: string) => backgroundUrlOf(path) ?? null;

export function VisualSection({ tab, onTab, wide, monitor, fontOptions, clockBackgroundUrl, onEditArea }: VisualSectionProps) {
  const songBackground = useSettingsStore((s) => s.songBackground);
  const songBodyBackground = useSettingsStore((s) => s.songBodyBackground);
  const bibleBackground = useSettingsStore((s) => s.bibleBackground);
  const previewBackground = tab === "bible" ? bibleBackground : tab === "title" ? songBackground : songBodyBackground;
  const columnProps = { fontOptions, aspect: monitor.aspect, onEditArea };

  return (
    <div className={`flex min-h-0 flex-1 gap-6 ${wide ? "flex-row" : "flex-col"}`}>
      <div className={`flex min-w-0 flex-col gap-3 ${wide ? "min-h-0 flex-1" : ""}`}>
        <div role="tablist" aria-label="Pré-visualização" className="flex gap-1 self-start rounded-lg bg-muted p-1">
          {PREVIEW_TABS.map(({ id, label }) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              onClick={() => onTab(id)}
              className={`rounded-md px-3 py-1.5 text-xs font-bold tracking-wide ${
                tab === id ? "bg-background text-foreground shadow" : "text-muted-foreground hover:text-foreground"
              }`}
            >
              {label}
            </button>
          ))}
        </div>
        {wide && (
          <SettingsPreview
            tab={tab}
            monitor={monitor}
            backgroundUrl={urlOf(previewBackground)}
            clockBackgroundUrl={clockBackgroundUrl}
          />
        )}
      </div>
      <div
        data-testid="settings-column"
        data-column={tab}
        className={`flex flex-col gap-5 ${wide ? "w-96 shrink-0 overflow-y-auto px-1.5 pb-2" : "w-full max-w-xl px-1.5"}`}
      >
        {tab === "title" && <TitleColumn {...columnProps} />}
        {tab === "lyrics" && <LyricsColumn {...columnProps} />}
        {tab === "bible" && <BibleColumn {...columnProps} />}
        {tab === "clock" && <ClockColumn fontOptions={fontOptions} clockBackgroundUrl={clockBackgroundUrl} />}
      </div>
    </div>
  );
}

interface ColumnProps {
  fontOptions: (current: string) => FontOption[];
  aspect: string;
  onEditArea: (area: AreaTarget) => void;
}

const store = () => useSettingsStore.getState();

function TitleColumn({ fontOptions, aspect, onEditArea }: ColumnProps) {
  const background = useSettingsStore((s) => s.songBackground);
  const color = useSettingsStore((s) => s.songTitleColor);
  const font = useSettingsStore((s) => s.songTitleFont);
  const size = useSettingsStore((s) => s.songTitleSize);
  const weight = useSettingsStore((s) => s.songTitleWeight);
  const showNumber = useSettingsStore((s) => s.showSongNumber);
  const titleArea = useSettingsStore((s) => s.titleArea);
  const contentArea = useSettingsStore((s) => s.contentArea);
  const url = urlOf(background) ?? "";
  return (
    <>
      <ColumnHeading title="Fundo de Título" caption="Configuração do Slide Inicial" />
      <BackgroundButton imageUrl={url} title="Trocar imagem" pick={() => pickProjectionBackground("songBackground")} />
      <ColorRow label="Cor do Texto" value={color} onChange={(v) => store().setSongTitleColor(v)} />
      <Typography
        heading="Tipografia do Título"
        font={font}
        onFont={(v) => store().setSongTitleFont(v)}
        fontOptions={fontOptions(font)}
        size={size}
        onSize={(v) => store().setSongTitleSize(v)}
        sizeName="Tamanho da fonte do título (px)"
        weight={{ value: weight, onChange: (v) => store().setSongTitleWeight(v), name: "Peso da fonte do título" }}
      />
      <label className="flex items-start gap-3 rounded-lg border border-border p-3">
        <input
          type="checkbox"
          className="mt-1"
          checked={showNumber}
          onChange={(e) => store().setShowSongNumber(e.target.checked)}
        />
        <span>
          <span className="block text-sm font-medium">Exibir número do louvor</span>
          <span className="block text-xs text-muted-foreground">
            Vale para todos os louvores: projeção, lista, playlist e controle remoto. A lista da aba Editar sempre mostra o
            número.
          </span>
        </span>
      </label>
      <AreaRow
        heading="Área de Exibição do Título"
        label="Título"
        button="Selecionar área do título"
        backgroundSrc={url}
        area={titleArea}
        aspectRatio={aspect}
        onEdit={() => onEditArea("title")}
      />
      <AreaRow
        heading="Área de Exibição das Letras"
        label="Letras"
        button="Selecionar área das letras"
        backgroundSrc={url}
        area={contentArea}
        aspectRatio={aspect}
        onEdit={() => onEditArea("content")}
      />
    </>
  );
}

function LyricsColumn({ fontOptions, aspect, onEditArea }: ColumnProps) {
  const background = useSettingsStore((s) => s.songBodyBackground);
  const color = useSettingsStore((s) => s.songLyricsColor);
  const font = useSettingsStore((s) => s.songLyricsFont);
  const size = useSettingsStore((s) => s.songLyricsSize);
  const weight = useSettingsStore((s) => s.songLyricsWeight);
  const lyricsArea = useSettingsStore((s) => s.lyricsArea);
  const url = urlOf(background) ?? "";
  return (
    <>
      <ColumnHeading title="Fundo de Louvor" caption="Letras e Refrãos das Músicas" />
      <BackgroundButton imageUrl={url} name="Trocar imagem de fundo" pick={() => pickProjectionBackground("songBodyBackground")} />
      <ColorRow label="Cor das Letras" value={color} onChange={(v) => store().setSongLyricsColor(v)} />
      <Typography
        heading="Tipografia do Louvor"
        font={font}
        onFont={(v) => store().setSongLyricsFont(v)}
        fontOptions={fontOptions(font)}
        size={size}
        onSize={(v) => store().setSongLyricsSize(v)}
        sizeName="Tamanho da fonte das letras (px)"
        weight={{ value: weight, onChange: (v) => store().setSongLyricsWeight(v), name: "Peso da fonte das letras" }}
      />
      <AreaRow
        heading="Área de Exibição das Letras"
        label="Letras"
        button="Selecionar área das letras"
        backgroundSrc={url}
        area={lyricsArea}
        aspectRatio={aspect}
        onEdit={() => onEditArea("lyrics")}
      />
    </>
  );
}

function BibleColumn({ fontOptions, aspect, onEditArea }: ColumnProps) {
  const background = useSettingsStore((s) => s.bibleBackground);
  const titleColor = useSettingsStore((s) => s.bibleTitleColor);
  const titleFont = useSettingsStore((s) => s.bibleTitleFont);
  const titleSize = useSettingsStore((s) => s.bibleTitleSize);
  const titleWeight = useSettingsStore((s) => s.bibleTitleWeight);
  const verseColor = useSettingsStore((s) => s.bibleLyricsColor);
  const verseFont = useSettingsStore((s) => s.bibleLyricsFont);
  const verseSize = useSettingsStore((s) => s.bibleLyricsSize);
  const verseWeight = useSettingsStore((s) => s.bibleLyricsWeight);
  const titleArea = useSettingsStore((s) => s.bibleTitleArea);
  const contentArea = useSettingsStore((s) => s.bibleContentArea);
  const url = urlOf(background) ?? "";
  return (
    <>
      <ColumnHeading title="Fundo da Bíblia" caption="Escrituras e Versículos" />
      <BackgroundButton imageUrl={url} title="Trocar imagem" pick={() => pickProjectionBackground("bibleBackground")} />
      <ColorRow label="Referência (Livro/Capítulo)" value={titleColor} onChange={(v) => store().setBibleTitleColor(v)} />
      <Typography
        heading="Tipografia da Referência"
        font={titleFont}
        onFont={(v) => store().setBibleTitleFont(v)}
        fontOptions={fontOptions(titleFont)}
        size={titleSize}
        onSize={(v) => store().setBibleTitleSize(v)}
        sizeName="Tamanho da fonte da referência (px)"
        weight={{ value: titleWeight, onChange: (v) => store().setBibleTitleWeight(v), name: "Peso da fonte da referência" }}
      />
      <ColorRow label="Texto do Versículo" value={verseColor} onChange={(v) => store().setBibleLyricsColor(v)} />
      <Typography
        heading="Tipografia do Versículo"
        font={verseFont}
        onFont={(v) => store().setBibleLyricsFont(v)}
        fontOptions={fontOptions(verseFont)}
        size={verseSize}
        onSize={(v) => store().setBibleLyricsSize(v)}
        sizeName="Tamanho da fonte do versículo (px)"
        weight={{ value: verseWeight, onChange: (v) => store().setBibleLyricsWeight(v), name: "Peso da fonte do versículo" }}
      />
      <AreaRow
        heading="Área de Exibição da Referência"
        label="Referência"
        button="Selecionar área da referência"
        backgroundSrc={url}
        area={titleArea}
        aspectRatio={aspect}
        onEdit={() => onEditArea("bibleTitle")}
      />
      <AreaRow
        heading="Área de Exibição do Versículo"
        label="Versículo"
        button="Selecionar área do versículo"
        backgroundSrc={url}
        area={contentArea}
        aspectRatio={aspect}
        onEdit={() => onEditArea("bibleContent")}
      />
    </>
  );
}

function ClockColumn({
  fontOptions,
  clockBackgroundUrl,
}: {
  fontOptions: (current: string) => FontOption[];
  clockBackgroundUrl: string | null;
}) {
  const background = useSettingsStore((s) => s.clockBackground);
  const position = useSettingsStore((s) => s.clockPosition);
  const color = useSettingsStore((s) => s.clockColor);
  const bgColor = useSettingsStore((s) => s.clockBgColor);
  const font = useSettingsStore((s) => s.clockFont);
  const size = useSettingsStore((s) => s.clockSize);
  return (
    <>
      <ColumnHeading title="Visual do Relógio" caption="Relógio e Timer na Projeção" />
      <BackgroundButton
        imageUrl={clockBackgroundUrl}
        title="Trocar imagem de fundo"
        pick={pickClockBackground}
        remove={background !== "" ? removeClockBackground : undefined}
      />
      <div className="flex flex-col gap-1">
        <label htmlFor="clock-position" className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">
          Posição na Tela
        </label>
        <Select
          id="clock-position"
          value={position}
          options={[...CLOCK_POSITION_OPTIONS]}
          onChange={(v) => store().setClockPosition(v)}
          className="py-1.5 text-sm"
        />
      </div>
      <ColorRow label="Cor do Texto" value={color} onChange={(v) => store().setClockColor(v)} />
      <ColorRow label="Cor de Fundo" value={bgColor} onChange={(v) => store().setClockBgColor(v)} />
      <Typography
        heading="Tipografia"
        font={font}
        onFont={(v) => store().setClockFont(v)}
        fontOptions={fontOptions(font)}
        size={size}
        onSize={(v) => store().setClockSize(v)}
        sizeName="Tamanho da fonte do relógio (px)"
      />
    </>
  );
}
