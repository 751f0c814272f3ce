import { useCallback, useEffect, useRef, useState } from "react";
import { copyText } from "./clipboard";

export const COPIED_MS = 1500;

// A copy button's state: whether it reads "Copied", and the copy that makes it so for
// COPIED_MS. Each copy keeps its own timer: a second copy does not stretch the first one's time.
// A refused write leaves it as it was.
// `write`: how the text goes to the clipboard (an auth key is cleared from it again later).
export function useCopyButton(
  write: (text: string) => Promise<boolean> = copyText,
): [boolean, (text: string) => Promise<void>] {
  const [copied, setCopied] = useState(false);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);
  const copy = useCallback(
    async (text: string) => {
      if (!(await write(text))) return;
      setCopied(true);
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        setCopied(false);
      }, COPIED_MS);
      timers.current.add(timer);
    },
    [write],
  );
  return [copied, copy];
}
