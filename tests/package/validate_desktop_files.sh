#!/usr/bin/env bash
# validate_desktop_files.sh BUILD_DIR DESKTOP_FILE METAINFO_FILE
# The desktop entry and the metainfo as the desktop's own tools judge them, strictly: any
# warning or hint fails. Then the metainfo against an installed tree, so that the entry and
# icons it names are really installed beside it.
set -euo pipefail
build_dir=$1 desktop=$2 metainfo=$3

for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

said=$(desktop-file-validate "$desktop" 2>&1) || { echo "$said"; exit 1; }
if [ -n "$said" ]; then
  echo "desktop-file-validate has remarks on $desktop:"
  echo "$said"
  exit 1
fi

appstreamcli validate --strict --pedantic --no-net --explain "$metainfo"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build_dir" --prefix "$stage/usr" >/dev/null
appstreamcli validate-tree --strict --pedantic --no-net --explain "$stage"
