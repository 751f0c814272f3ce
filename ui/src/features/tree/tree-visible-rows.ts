import { type RefObject, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { useLatest } from "../../hooks/use-latest";

// Which entries of a long list to draw and where: the ones in view plus a margin, and the
// pinned ones wherever they are. An entry is some number of lines tall; until it has been drawn
// and measured, its height is estimated from the lines measured so far.

export interface VisibleRowsOptions {
  enabled: boolean;
  keys: readonly string[];
  lines: (index: number) => number;
  // Height of a line before any entry has been measured.
  linePx: number;
  pinned: readonly number[];
  list: RefObject<HTMLElement | null>;
  paddingStart: number;
  paddingEnd: number;
  gap: number;
  overscanPx: number;
}

export interface WindowedRow {
  index: number;
  top: number;
}

export interface VisibleRows {
  rows: WindowedRow[];
  totalHeight: number;
  // For each drawn row's element (which carries data-window-key); returns its cleanup.
  measure: (element: HTMLElement | null) => (() => void) | undefined;
}

// The last index whose start is at or above `offset`.
function indexAt(starts: Float64Array, offset: number): number {
  let low = 0;
  let high = starts.length - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (starts[mid] <= offset) low = mid;
    else high = mid - 1;
  }
  return low;
}

export function useVisibleRows(options: VisibleRowsOptions): VisibleRows {
  const { enabled, keys, lines, linePx, pinned, list, paddingStart, paddingEnd, gap, overscanPx } =
    options;
  const [viewport, setViewport] = useState({ top: 0, height: 0 });
  const [, setMeasured] = useState(0);
  // Measured height and the lines it held, by key.
  const heights = useRef(new Map<string, { px: number; lines: number }>());

  let measuredPx = 0;
  let measuredLines = 0;
  for (const { px, lines: n } of heights.current.values()) {
    measuredPx += px;
    measuredLines += n;
  }
  const estimatedLinePx = measuredLines > 0 ? measuredPx / measuredLines : linePx;

  const starts = new Float64Array(keys.length);
  const sizes = new Float64Array(keys.length);
  let y = paddingStart;
  for (let i = 0; i < keys.length; ++i) {
    starts[i] = y;
    const lineCount = lines(i);
    const measured = heights.current.get(keys[i]);
    sizes[i] = measured && measured.lines === lineCount ? measured.px : lineCount * estimatedLinePx;
    y += sizes[i] + gap;
  }
  const totalHeight = keys.length > 0 ? y - gap + paddingEnd : paddingStart + paddingEnd;

  // Read by the resize observer, which outlives any one drawing.
  const layout = useLatest({ keys, starts, sizes, lines });

  useLayoutEffect(() => {
    const element = list.current;
    if (!enabled || !element) return;
    const read = () => setViewport({ top: element.scrollTop, height: element.clientHeight });
    read();
    element.addEventListener("scroll", read, { passive: true });
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(read) : null;
    observer?.observe(element);
    return () => {
      element.removeEventListener("scroll", read);
      observer?.disconnect();
    };
  }, [enabled, list]);

  const [rowObserver] = useState(() =>
    typeof ResizeObserver === "function"
      ? new ResizeObserver((entries) => {
          const element = list.current;
          let shift = 0;
          let changed = false;
          for (const entry of entries) {
            const target = entry.target as HTMLElement;
            const key = target.dataset.windowKey;
            if (key === undefined || !target.isConnected) continue;
            const height = entry.borderBoxSize?.[0]?.blockSize ?? target.offsetHeight;
            const { keys: laidOut, starts: at, sizes: drawnAs, lines: linesOf } = layout.current;
            const index = laidOut.indexOf(key);
            if (index < 0 || drawnAs[index] === height) continue;
            // An entry above the view that turns out taller or shorter moves the ones in view;
            // scrolling by the difference keeps them where the user sees them.
            if (element && at[index] + drawnAs[index] <= element.scrollTop) {
              shift += height - drawnAs[index];
            }
            heights.current.set(key, { px: height, lines: linesOf(index) });
            changed = true;
          }
          if (!changed) return;
          flushSync(() => setMeasured((n) => n + 1));
          if (element && shift !== 0) element.scrollTop += shift;
        })
      : null,
  );
  useEffect(() => () => rowObserver?.disconnect(), [rowObserver]);

  const measure = useCallback(
    (element: HTMLElement | null) => {
      if (!element || !rowObserver) return undefined;
      rowObserver.observe(element);
      return () => rowObserver.unobserve(element);
    },
    [rowObserver],
  );

  if (!enabled || keys.length === 0) return { rows: [], totalHeight, measure };
  const first = indexAt(starts, viewport.top - overscanPx);
  const last = indexAt(starts, viewport.top + viewport.height + overscanPx);
  const indexes = new Set<number>();
  for (let i = first; i <= last; ++i) indexes.add(i);
  for (const i of pinned) indexes.add(i);
  const rows = [...indexes].sort((a, b) => a - b).map((index) => ({ index, top: starts[index] }));
  return { rows, totalHeight, measure };
}
