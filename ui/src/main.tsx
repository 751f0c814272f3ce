import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "7.css/dist/7.css";
import "./app.css";
// The font lists of the system the page is built for (build/page-css.mjs picks the file).
import "./fonts.css";
import { AppShell } from "./app-shell";
import { loadStore } from "./commands";
import { mountWhenLoaded, startFirstLoad } from "./first-load";

// Marks of the start for bench/startup.mjs, which reads them through the start-up probe: where
// the script starts, the catalogue arrives and React has drawn the page.
performance.mark("script");
const firstLoad = startFirstLoad(loadStore);
firstLoad.outcome.then(() => performance.mark("catalogue"));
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
