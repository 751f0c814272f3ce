#pragma once

// JavaScriptCore's tier-up thresholds, which the web process reads from its environment. At the
// engine's own (500 calls or loop turns; 100 for code compiled once before) the page's start-up
// code, run a few hundred times at most, goes through the baseline JIT, and its compiled code and
// profiles stay as long as the page: some 6 MiB, a quarter of the web process's heap, and the
// compiling slows the start. At 20,000 only what runs in earnest is compiled (the tree's filter
// over thousands of keys, which keeps its speed past the first keystroke). bench/startup.mjs and
// bench/page-filter.mjs weigh both. WebView2's engine reads none of them.
// A C header, so the matched bare window of the benchmarks (C) sets the same.
// clang-format off
#define KEYVANE_SCRIPT_ENGINE_DEFAULTS \
  {"JSC_thresholdForJITAfterWarmUp", "20000"}, {"JSC_thresholdForJITSoon", "20000"}
// clang-format on
