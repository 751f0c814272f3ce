import { type ReactNode, type RefObject, useCallback, useRef } from "react";

// WebKitGTK tells a screen reader about new words on the page only as a new child of a live
// region that was already there: a message drawn in an element of its own, however it is
// marked, is never spoken. So a live region is drawn empty with its surroundings, and every
// message goes into it as a new element (keyed with `messageReactKey`).
export function LiveRegion({
  assertive = false,
  className,
  children,
}: {
  // Interrupts what is being read: failures, and states in which nothing works.
  assertive?: boolean;
  className?: string;
  children?: ReactNode;
}) {
  return (
    <div
      role={assertive ? "alert" : "status"}
      className={className ? `live-region ${className}` : "live-region"}
    >
      {children}
    </div>
  );
}

const keys = new WeakMap<object, number>();
let lastKey = 0;

// One key per message value, so a new message is drawn as a new element even when its text
// is the same as the last one's.
export function messageReactKey(message: object): number {
  let key = keys.get(message);
  if (key === undefined) {
    key = ++lastKey;
    keys.set(message, key);
  }
  return key;
}

// WebKitGTK does not report a changed accessible name or description either, and screen
// readers keep the first they read. An element whose words change is therefore drawn anew
// (with a key that changes with them); this ref hands it the keyboard focus the old one had,
// and keeps `also` pointing at whichever of them is drawn.
export function useFocusCarrier<T extends HTMLElement>(also?: RefObject<T | null>) {
  const hadFocus = useRef(false);
  return useCallback(
    (element: T | null) => {
      if (!element) return;
      if (also) also.current = element;
      if (hadFocus.current) {
        hadFocus.current = false;
        element.focus({ preventScroll: true });
      }
      return () => {
        hadFocus.current = document.activeElement === element;
        if (also?.current === element) also.current = null;
      };
    },
    [also],
  );
}
