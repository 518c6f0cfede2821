// A searchable font field. The popup lies above everything, as wide as the
// field; its entries are drawn in their own families, and only those scrolled
// into view are rendered, so thousands of system fonts stay cheap.
import { useMemo, useRef, useState } from "react";
import {
  FloatingPortal,
  autoUpdate,
  flip,
  offset,
  size,
  useClick,
  useDismiss,
  useFloating,
  useInteractions,
  useRole,
} from "@floating-ui/react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { Check, ChevronDown } from "lucide-react";
import { filterFontOptions, type FontOption } from "./fontOptions";

/** The height reserved for each entry of the list. */
export const FONT_ENTRY_HEIGHT = 36;
/** The least room kept between the popup and the window's edges. */
const POPUP_MARGIN = 8;

export interface FontPickerProps {
  value: string;
  onChange: (value: string) => void;
  options: FontOption[];
  placeholder?: string;
  searchPlaceholder?: string;
  id?: string;
  className?: string;
}

export function FontPicker({
  value,
  onChange,
  options,
  placeholder = "",
  searchPlaceholder = "Buscar...",
  id,
  className = "",
}: FontPickerProps) {
  const [open, setOpen] = useState(false);
  const { refs, floatingStyles, context } = useFloating({
    open,
    onOpenChange: setOpen,
    placement: "bottom-start",
    whileElementsMounted: autoUpdate,
    // Below the field when the list fits there, else above it; where neither
    // side has room, the list shrinks to the room there is.
    middleware: [
      offset(4),
      flip({ padding: POPUP_MARGIN, fallbackStrategy: "initialPlacement" }),
      size({
        padding: POPUP_MARGIN,
        apply({ rects, elements, availableHeight }) {
          elements.floating.style.width = `${rects.reference.width}px`;
          elements.floating.style.setProperty("--font-popup-room", `${Math.max(0, Math.floor(availableHeight))}px`);
        },
      }),
    ],
  });
  const { getReferenceProps, getFloatingProps } = useInteractions([
    useClick(context),
    useDismiss(context),
    useRole(context),
  ]);
  const selected = options.find((o) => o.value === value);

  return (
    <>
      <button
        id={id}
        type="button"
        ref={refs.setReference}
        className={`flex w-full items-center justify-between gap-2 rounded-md border border-[hsl(var(--border))] bg-transparent px-3 py-2 text-left text-sm ${className}`}
        {...getReferenceProps()}
      >
        {selected ? (
          <span className="truncate" style={{ fontFamily: selected.fontFamily }}>
            {selected.label}
          </span>
        ) : (
          <span className="truncate text-[hsl(var(--muted-foreground))]">{placeholder}</span>
        )}
        <ChevronDown size={16} aria-hidden className="shrink-0 opacity-60" />
      </button>
      {open && (
        <FloatingPortal>
          <div
            ref={refs.setFloating}
            style={{ ...floatingStyles, zIndex: 2147483000 }}
            className="flex max-h-[var(--font-popup-room)] flex-col rounded-md border border-[hsl(var(--border))] bg-popover p-1 text-[hsl(var(--foreground))] shadow-lg"
            data-font-popup=""
            {...getFloatingProps()}
          >
            <FontList
              options={options}
              value={value}
              searchPlaceholder={searchPlaceholder}
              onChoose={(chosen) => {
                setOpen(false);
                if (chosen !== "") onChange(chosen);
              }}
            />
          </div>
        </FloatingPortal>
      )}
    </>
  );
}

function FontList({
  options,
  value,
  searchPlaceholder,
  onChoose,
}: {
  options: FontOption[];
  value: string;
  searchPlaceholder: string;
  onChoose: (value: string) => void;
}) {
  const [search, setSearch] = useState("");
  const shown = useMemo(() => filterFontOptions(options, search), [options, search]);
  const scroller = useRef<HTMLDivElement | null>(null);
  const virtual = useVirtualizer({
    count: shown.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => FONT_ENTRY_HEIGHT,
    overscan: 4,
    initialRect: { width: 0, height: 13 * 16 },
  });

  return (
    <div className="flex min-h-0 flex-col gap-1">
      <input
        type="text"
        autoFocus
        value={search}
        placeholder={searchPlaceholder}
        aria-label={searchPlaceholder}
        onChange={(e) => {
          setSearch(e.target.value);
          scroller.current?.scrollTo({ top: 0 });
        }}
        className="w-full rounded border border-[hsl(var(--border))] bg-transparent px-2 py-1.5 text-sm outline-none"
      />
      {shown.length === 0 ? (
        <p className="px-2 py-3 text-center text-sm text-[hsl(var(--muted-foreground))]">Nenhum resultado</p>
      ) : (
        <div ref={scroller} role="listbox" className="min-h-0 overflow-y-auto" style={{ maxHeight: "13rem" }}>
          <div style={{ height: virtual.getTotalSize(), position: "relative" }}>
            {virtual.getVirtualItems().map((row) => {
              const option = shown[row.index];
              const isSelected = option.value === value;
              return (
                <div
                  key={`${option.value}|${option.label}`}
                  role="option"
                  aria-selected={isSelected}
                  data-font-option=""
                  tabIndex={-1}
                  onClick={() => onChoose(option.value)}
                  className="absolute left-0 flex w-full cursor-pointer items-center gap-2 rounded px-2 text-sm hover:bg-accent"
                  style={{ top: row.start, height: FONT_ENTRY_HEIGHT }}
                >
                  <span className="flex-1 truncate" style={{ fontFamily: option.fontFamily }}>
                    {option.label}
                  </span>
                  {isSelected && <Check size={14} aria-hidden className="shrink-0" />}
                </div>
              );
            })}
          </div>
        </div>
      )}
    </div>
  );
}
