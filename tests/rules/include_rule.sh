#!/usr/bin/env bash
# Checks the include rule of ARCHITECTURE.md on the sources in SRC_DIR (default: src/ beside
# this file's repository): every #include that names a folder of src/ points from a folder to
# itself or to one on its right, never to the left or sideways; and only the GTK window
# (src/shell/gtk/) includes GTK or WebKit. Inside src/shell/ the two windows, gtk/ and win32/,
# never include each other, the rules both share (rules/) include neither, nor the windows'
# header shell.hpp, and that header includes only the rules. Lists every include between
# folders, then each one that breaks a rule, and fails on any. A folder of src/ or of src/shell/
# that the tables below do not place fails too, so a new layer or room is placed before it is
# used.
set -euo pipefail
src="${1:-$(dirname "$0")/../../src}"

# Each folder's column, left to right: main -> app -> {shell, store, tailscale} -> {platform, common}.
declare -A column=([main]=0 [app]=1 [shell]=2 [store]=2 [tailscale]=2 [platform]=3 [common]=3)

# The rooms of src/shell/ and which other rooms each may include; "window" is the header both
# windows implement (src/shell/shell.hpp and anything else directly in src/shell/).
declare -A room_may=([window]="rules" [rules]="" [gtk]="window rules" [win32]="window rules")

bad=0
for dir in "$src"/*/; do
  name="$(basename "$dir")"
  if [ -z "${column[$name]+set}" ]; then
    echo "include_rule: src/$name/ has no place in the layer table of $0" >&2
    bad=1
  fi
done
for dir in "$src"/shell/*/; do
  [ -d "$dir" ] || continue
  name="$(basename "$dir")"
  if [ -z "${room_may[$name]+set}" ] || [ "$name" = window ]; then
    echo "include_rule: src/shell/$name/ has no place in the room table of $0" >&2
    bad=1
  fi
done

# The room of a path below shell/ ("gtk/bridge.hpp" -> gtk, "shell.hpp" -> window), and how
# a message names it.
room_of() {
  case "$1" in
    */*) echo "${1%%/*}" ;;
    *) echo window ;;
  esac
}
room_name() {
  if [ "$1" = window ]; then echo "shell.hpp"; else echo "$1/"; fi
}

between=0
between_rooms=0
while IFS= read -r -d '' file; do
  relative="${file#"$src"/}"
  from="${relative%%/*}"
  [ "$from" = "$relative" ] && from=main # a file directly in src/ is the process entry
  [ -n "${column[$from]+set}" ] || continue
  while IFS=: read -r line target; do
    to="${target%%/*}"
    if [[ "$target" =~ ^(gtk|gdk|webkit2|webkit|javascriptcore)/ ]] && [[ "$relative" != shell/gtk/* ]]; then
      echo "include_rule: src/$relative:$line includes <$target>; only src/shell/gtk/ may include GTK or WebKit" >&2
      bad=1
      continue
    fi
    [ "$to" != "$target" ] && [ -n "${column[$to]+set}" ] || continue
    if [ "$to" = shell ] && [ "$from" = shell ]; then
      from_room="$(room_of "${relative#shell/}")"
      to_room="$(room_of "${target#shell/}")"
      [ "$to_room" = "$from_room" ] && continue
      between_rooms=$((between_rooms + 1))
      echo "  src/$relative:$line -> $target"
      if [[ " ${room_may[$from_room]-} " != *" $to_room "* ]]; then
        allowed=""
        for room in ${room_may[$from_room]-}; do allowed+=" $(room_name "$room")"; done
        echo "include_rule: src/$relative:$line includes $target; in src/shell/, $(room_name "$from_room") includes only itself${allowed:+ and${allowed}}" >&2
        bad=1
      fi
      continue
    fi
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
echo "include_rule: $between includes between folders of src/, each pointing right, and $between_rooms between rooms of src/shell/, each allowed"
