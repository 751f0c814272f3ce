import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import {
  SIDEBAR_DEFAULT_PX,
  SIDEBAR_MIN_PX,
  SIDEBAR_STEP_PX,
  clampSidebarWidth,
  maxSidebarWidth,
  storeSidebarWidth,
  storedSidebarWidth,
} from "./sidebar-width";

// The sidebar's width as chosen, kept within the window as it is now.
export function useSidebarWidth() {
  const [chosen, setChosen] = useState(storedSidebarWidth);
  const [windowWidth, setWindowWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const onResize = () => setWindowWidth(window.innerWidth);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return {
    width: clampSidebarWidth(chosen, windowWidth),
    max: maxSidebarWidth(windowWidth),
    // `remember`: the width is kept for the next start (a drag keeps only where it ends).
    setWidth: (width: number, remember: boolean) => {
      const next = clampSidebarWidth(width, windowWidth);
      setChosen(next);
      if (remember) storeSidebarWidth(next);
    },
  };
}

interface SidebarSplitterProps {
  width: number;
  max: number;
  setWidth: (width: number, remember: boolean) => void;
}

// The sidebar's right border as a splitter: dragged with the mouse, moved by the arrow keys,
// Home and End, and put back to its first width by a double click (or Enter).
export function SidebarSplitter({ width, max, setWidth }: SidebarSplitterProps) {
  const drag = useRef<{ x: number; width: number } | null>(null);
  const [dragging, setDragging] = useState(false);
  // While dragging, the pointer crosses text that must not be selected, and keeps the cursor.
  useEffect(() => {
    document.documentElement.classList.toggle("sidebar-resizing", dragging);
  }, [dragging]);

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.currentTarget.focus();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = { x: event.clientX, width };
    setDragging(true);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const start = drag.current;
    if (start) setWidth(start.width + event.clientX - start.x, false);
  };
  const endDrag = (event: PointerEvent<HTMLDivElement>) => {
    const start = drag.current;
    if (!start) return;
    drag.current = null;
    setDragging(false);
    setWidth(start.width + event.clientX - start.x, true);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const to: Record<string, number> = {
      ArrowLeft: width - SIDEBAR_STEP_PX,
      ArrowRight: width + SIDEBAR_STEP_PX,
      Home: SIDEBAR_MIN_PX,
      End: max,
      Enter: SIDEBAR_DEFAULT_PX,
    };
    if (!(event.key in to) || event.ctrlKey || event.altKey || event.metaKey) return;
    event.preventDefault();
    setWidth(to[event.key], true);
  };

  return (
    <div
      className="sidebar-splitter"
      role="separator"
      aria-orientation="vertical"
      aria-label="Sidebar width"
      aria-valuenow={width}
      aria-valuemin={SIDEBAR_MIN_PX}
      aria-valuemax={max}
      aria-valuetext={`${width} pixels`}
      title="Drag to widen the sidebar; double-click for its first width"
      tabIndex={0}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endDrag}
      onPointerCancel={endDrag}
      onDoubleClick={() => setWidth(SIDEBAR_DEFAULT_PX, true)}
      onKeyDown={onKeyDown}
    />
  );
}
