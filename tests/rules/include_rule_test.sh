#!/usr/bin/env bash
# Holds include_rule.sh to its rules: on src/ (SRC_DIR, default: src/ beside this file's
# repository) it must pass as it is, and on a copy fail, naming the include, once any one rule
# is broken: each case below adds one line to one file (or one file in a new folder).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="${1:-$here/../../src}"
work="$(mktemp -d "${TMPDIR:-/tmp}/include-rule-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# file | the line added at its end (or "mkdir" for a new folder) | words the failure must hold
cases=(
  'shell/gtk/bridge.cpp|#include "shell/win32/window.hpp"|in src/shell/, gtk/ includes only itself'
  'shell/win32/bridge.cpp|#include "shell/gtk/bridge.hpp"|in src/shell/, win32/ includes only itself'
  'shell/rules/close_rules.cpp|#include "shell/gtk/announcer.hpp"|in src/shell/, rules/ includes only itself'
  'shell/rules/close_rules.hpp|#include "shell/win32/webview2.hpp"|in src/shell/, rules/ includes only itself'
  'shell/rules/navigation_rules.cpp|#include "shell/shell.hpp"|in src/shell/, rules/ includes only itself'
  'shell/shell.hpp|#include "shell/gtk/environment.hpp"|in src/shell/, shell.hpp includes only itself and rules/'
  'shell/win32/view.cpp|#include <gtk/gtk.h>|only src/shell/gtk/ may include GTK or WebKit'
  'shell/rules/asset_table.cpp|#include <webkit2/webkit2.h>|only src/shell/gtk/ may include GTK or WebKit'
  'shell/cocoa/window.mm|mkdir|src/shell/cocoa/ has no place in the room table'
  'store/store.cpp|#include "shell/shell.hpp"|which points sideways'
  'platform/env.hpp|#include "app/run_app.hpp"|which points left'
  'extra/extra.hpp|mkdir|src/extra/ has no place in the layer table'
)

# Each case on a copy of its own, all at once: one run of the rule takes about half a second.
check() { # INDEX FILE LINE WORDS
  local copy="$work/$1" file=$2 line=$3 words=$4
  cp -R "$src" "$copy"
  if [ "$line" = mkdir ]; then
    mkdir -p "$(dirname "$copy/$file")"
    echo "// placed nowhere" >"$copy/$file"
  elif [ -f "$copy/$file" ]; then
    printf '%s\n' "$line" >>"$copy/$file"
  else
    echo "include_rule_test: src/$file is gone; mend the case" >&2
    return 1
  fi
  if bash "$here/include_rule.sh" "$copy" >/dev/null 2>"$copy.err"; then
    echo "include_rule_test: src/$file with '$line' passed the rule" >&2
    return 1
  fi
  if ! grep -qF -- "$words" "$copy.err"; then
    echo "include_rule_test: src/$file with '$line' failed without saying '$words':" >&2
    cat "$copy.err" >&2
    return 1
  fi
}

pids=()
for i in "${!cases[@]}"; do
  IFS='|' read -r file line words <<<"${cases[$i]}"
  check "$i" "$file" "$line" "$words" &
  pids+=($!)
done
failed=0
if ! bash "$here/include_rule.sh" "$src" >/dev/null 2>"$work/err"; then
  echo "include_rule_test: the rule fails on the sources as they are:" >&2
  cat "$work/err" >&2
  failed=1
fi
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
((failed == 0)) && echo "include_rule_test: ${#cases[@]} broken rules each caught"
exit "$failed"
