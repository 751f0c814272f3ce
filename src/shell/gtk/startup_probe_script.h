#pragma once

// Watches for the text and, two frames after it appears, posts the page's own timeline (ms
// since navigation start, as one line of JSON) so a benchmark can tell where the time went.
// Once the text is in the document it asks for a computed style and then a box size, which
// make the engine resolve the whole document's style and then lay it out there and then
// rather than before the next frame: the same work, told apart ("styled", "laidOut").
// bench/bare_window.c includes it too, so the yardstick measures the same way without linking
// the program. A C header: that window is C.
#define KEYVANE_STARTUP_PROBE_SCRIPT                                                               \
  "(() => {"                                                                                       \
  "  const want = \"%s\";"                                                                         \
  "  const probe = window.webkit.messageHandlers.keyvaneStartupProbe;"                             \
  "  const at = {};"                                                                               \
  "  const mark = (name) => { if (!(name in at)) at[name] = Math.round(performance.now() * 10) / " \
  "10; };"                                                                                         \
  "  document.addEventListener('DOMContentLoaded', () => mark('domContentLoaded'));"               \
  "  const seen = () => document.body && document.body.textContent.includes(want);"                \
  "  const done = () => requestAnimationFrame(() => requestAnimationFrame(() => {"                 \
  "    mark('drawn');"                                                                             \
  "    const nav = performance.getEntriesByType('navigation')[0];"                                 \
  "    const marks = performance.getEntriesByType('mark');"                                        \
  "    for (const m of marks) at['mark ' + m.name] = Math.round(m.startTime * 10) / 10;"           \
  "    probe.postMessage(JSON.stringify({ responseEnd: nav ? nav.responseEnd : null, ...at }));"   \
  "  }));"                                                                                         \
  "  const watch = new MutationObserver((records) => {"                                            \
  "    if (!seen()) return;"                                                                       \
  "    watch.disconnect();"                                                                        \
  "    mark('seen');"                                                                              \
  "    const added = records.flatMap((r) => [...r.addedNodes]).find((n) => n.nodeType === 1)"      \
  "      || document.documentElement;"                                                             \
  "    void getComputedStyle(added).color;"                                                        \
  "    mark('styled');"                                                                            \
  "    void added.offsetHeight;"                                                                   \
  "    mark('laidOut');"                                                                           \
  "    done();"                                                                                    \
  "  });"                                                                                          \
  "  watch.observe(document, { childList: true, subtree: true, characterData: true });"            \
  "})();"
