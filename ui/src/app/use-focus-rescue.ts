import { useEffect, useRef } from "react";

// When a drawing removes or disables the element that had the focus (a pane that gave way, a
// form that closed, a button that has nothing left to do), the web view leaves the focus on the
// page body, where the keyboard reaches nothing. After every drawing of the caller, such a lost
// focus is given to `fallback`.
export function useFocusRescue(fallback: () => void): void {
  const last = useRef<Element | null>(null);
  useEffect(() => {
    const onFocusIn = (event: FocusEvent) => {
      last.current = event.target as Element;
    };
    document.addEventListener("focusin", onFocusIn);
    return () => document.removeEventListener("focusin", onFocusIn);
  }, []);
  useEffect(() => {
    const active = document.activeElement;
    const lost = !active || active === document.body;
    const gone = last.current && (!last.current.isConnected || last.current.matches(":disabled"));
    if (lost && gone) {
      last.current = null;
      fallback();
    }
  });
}
