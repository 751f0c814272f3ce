import { useCallback, useEffect, useLayoutEffect } from "react";
import { applyTheme, isThemeShortcut, toggledTheme } from "../theme";
import type { Theme } from "../types";

export interface ThemeOptions {
  theme: Theme;
  setTheme: (update: (theme: Theme) => Theme) => void;
}

// Shows and remembers the theme, and toggles it with Ctrl+Shift+D from anywhere on the page.
// Returns the toggle.
export function useTheme({ theme, setTheme }: ThemeOptions): () => void {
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
  return toggleTheme;
}
