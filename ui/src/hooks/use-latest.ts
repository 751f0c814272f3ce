import { useLayoutEffect, useRef, type RefObject } from "react";

// A ref that always holds the value of the latest drawing, for callbacks and observers that
// outlive a drawing but must not be recreated with every change.
export function useLatest<T>(value: T): RefObject<T> {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}
