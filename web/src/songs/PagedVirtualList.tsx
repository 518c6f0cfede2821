// A virtualised list that asks for the next page once its last content row is rendered.
import { useEffect, useRef, type ReactNode } from "react";
import { useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";

export function usePagedVirtualList({
  count,
  estimateSize,
  lastContentIndex,
  canLoadMore,
  loadMore,
}: {
  count: number;
  estimateSize: (index: number) => number;
  lastContentIndex: number;
  canLoadMore: boolean;
  loadMore: () => void;
}) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({ count, getScrollElement: () => scrollRef.current, estimateSize, overscan: 5 });
  const items = virtualizer.getVirtualItems();
  const lastRendered = items.length > 0 ? items[items.length - 1].index : -1;
  const loadRef = useRef(loadMore);
  loadRef.current = loadMore;
  useEffect(() => {
    if (lastRendered >= 0 && lastRendered >= lastContentIndex && canLoadMore) loadRef.current();
  }, [lastRendered, lastContentIndex, canLoadMore]);
  return { scrollRef, virtualizer };
}

export function VirtualRows({
  scrollRef,
  virtualizer,
  testId,
  children,
}: {
  scrollRef: React.RefObject<HTMLDivElement | null>;
  virtualizer: Virtualizer<HTMLDivElement, Element>;
  testId: string;
  children: (index: number) => ReactNode;
}) {
  return (
    <div ref={scrollRef} className="min-h-0 flex-1 overflow-y-auto" data-testid={testId}>
      <div role="list" className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => (
          <div
            key={item.key}
            data-index={item.index}
            ref={virtualizer.measureElement}
            className="absolute left-0 top-0 w-full"
            style={{ transform: `translateY(${item.start}px)` }}
          >
            {children(item.index)}
          </div>
        ))}
      </div>
    </div>
  );
}
