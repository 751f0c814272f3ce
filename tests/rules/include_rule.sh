#!/usr/bin/env bash
# Checks the include rule of ARCHITECTURE.md on the sources in SRC_DIR (default: src/ beside
# this file's repository): every #include that names a folder of src/ points from a folder to
# itself or to one on its right, never to the left or sideways; and only the shell includes GTK
# or WebKit. Lists every include between folders, then each one that breaks the rule, and fails
# on any. A folder of src/ that the table below does not place fails too, so a new layer is
# placed before it is used.
set -euo pipefail
src="${1:-$(dirname "$0")/../../src}"

# Each folder's column, left to right: main -> app -> {shell, store, tailscale} -> {platform, common}.
declare -A column=([main]=0 [app]=1 [shell]=2 [store]=2 [tailscale]=2 [platform]=3 [common]=3)

bad=0
for dir in "$src"/*/; do
  name="$(basename "$dir")"
  if [ -z "${column[$name]+set}" ]; then
    echo "include_rule: src/$name/ has no place in the layer table of $0" >&2
    bad=1
  fi
done

between=0
while IFS= read -r -d '' file; do
  relative="${file#"$src"/}"
  from="${relative%%/*}"
  [ "$from" = "$relative" ] && from=main # a file directly in src/ is the process entry
  [ -n "${column[$from]+set}" ] || continue
  while IFS=: read -r line target; do
    to="${target%%/*}"
    if [[ "$target" =~ ^(gtk|gdk|webkit2|webkit|javascriptcore)/ ]] && [ "$from" != shell ]; then
      echo "include_rule: src/$relative:$line includes <$target>; only src/shell/ may include GTK or WebKit" >&2
      bad=1
      continue
    fi
    [ "$to" != "$target" ] && [ -n "${column[$to]+set}" ] || continue
    [ "$to" = "$from" ] && continue
    between=$((between + 1))
    echo "  src/$relative:$line -> $target"
    if ((column[$to] <= column[$from])); then
      side=left
      ((column[$to] == column[$from])) && side=sideways
      echo "include_rule: src/$relative:$line includes $target, which points $side ($from may include only the folders to its right)" >&2
      bad=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" |
    sed 's/^\([0-9]*\):[^<"]*[<"]\([^">]*\)[">].*/\1:\2/')
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.in' \) -print0 | sort -z)

if ((bad)); then
  echo "include_rule: the include rule is broken (see ARCHITECTURE.md, \"Layers\")" >&2
  exit 1
fi
echo "include_rule: $between includes between folders of src/, each pointing right"
