import { useEffect, useState } from "react";
import { invokeCommand } from "./bridge";

// Placeholder shell: shows the loading screen and reaches the native side. The full page
// replaces it.
export function AppShell() {
  const [loaded, setLoaded] = useState(false);
  useEffect(() => {
    invokeCommand("load_store").then(() => setLoaded(true), () => {});
  }, []);
  return <main className="app-shell">{loaded ? null : <p>Loading…</p>}</main>;
}
