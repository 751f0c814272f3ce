import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { AppShell } from "./app/app-shell";
import { type FirstLoad, mountWhenLoaded } from "./first-load";

// React and the page, started once the catalogue is on its way (main.tsx).
export function mount(firstLoad: FirstLoad) {
  const root = createRoot(document.getElementById("root")!);
  mountWhenLoaded(firstLoad, () => {
    // Drawn at once, so the first frame after the catalogue's arrival shows the tree.
    flushSync(() =>
      root.render(
        <StrictMode>
          <AppShell firstLoad={firstLoad} />
        </StrictMode>,
      ),
    );
    performance.mark("rendered");
  });
}
