// WebKitGTK shows an element's title as the window's own tooltip and changes it only when the
// pointer moves: an element removed or given another title under a resting pointer left its
// tooltip behind ("Stop this join (Escape)" over Delete after Cancel). The page watches the
// titled element under the pointer and says when it goes, for the window to drop the tooltip.
export function watchTooltips(tooltipGone: () => void, root: Document = document): () => void {
  let hovered: Element | null = null;
  let title: string | null = null;
  const onOver = (event: Event) => {
    const target = event.target instanceof Element ? event.target : null;
    hovered = target?.closest("[title]") ?? null;
    title = hovered?.getAttribute("title") ?? null;
  };
  // One check per batch of changes, whatever their number: cheap beside the drawing.
  const observer = new MutationObserver(() => {
    if (!hovered || (hovered.isConnected && hovered.getAttribute("title") === title)) return;
    hovered = null;
    title = null;
    tooltipGone();
  });
  root.addEventListener("pointerover", onOver, true);
  observer.observe(root.documentElement, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ["title"],
  });
  return () => {
    root.removeEventListener("pointerover", onOver, true);
    observer.disconnect();
  };
}
