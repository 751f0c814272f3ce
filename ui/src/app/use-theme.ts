import { useCallback, useEffect, useLayoutEffect, useState } from "react";
import type { Theme } from "../types";
import { applyTheme, initialTheme, isThemeShortcut, toggledTheme } from "./theme";

// Shows and remembers the theme, and toggles it with Ctrl+Shift+D from anywhere on the page.
// Returns the theme and the toggle.
export function useTheme(): [Theme, () => void] {
  const [theme, setTheme] = useState<Theme>(initialTheme);
  useLayoutEffect(() => applyTheme(theme), [theme]);
  const toggleTheme = useCallback(() => setTheme(toggledTheme), [setTheme]);
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isThemeShortcut(event)) return;
      event.preventDefault();
      // Holding the keys down must not make the page flicker between the themes.
      if (!event.repeat) toggleTheme();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [toggleTheme]);
  return [theme, toggleTheme];
}
