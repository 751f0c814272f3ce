import "7.css/dist/7.css";
import "./app.css";
// The font lists of the system the page is built for (build/page-css.mjs picks the file).
import "./fonts.css";
import { loadStore } from "./commands";
import { startFirstLoad } from "./first-load";

// The catalogue is asked for by this small script of its own, before the engine has parsed
// React and the page: the native side reads the file meanwhile, so the page finds it there
// when it starts instead of waiting for its round trip.
// Marks of the start for bench/startup.mjs, which reads them through the start-up probe: where
// the script starts, the catalogue arrives, the page's own script starts ("page") and React has
// drawn the page ("rendered", in mount.tsx).
performance.mark("script");
const firstLoad = startFirstLoad(loadStore);
firstLoad.outcome.then(() => performance.mark("catalogue"));
void import("./mount").then(({ mount }) => {
  performance.mark("page");
  mount(firstLoad);
});
