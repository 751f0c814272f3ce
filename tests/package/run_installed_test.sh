#!/usr/bin/env bash
# run_installed_test.sh BUILD_DIR TEST_FILE NODE
# The installed-package test changes the machine itself, so it runs only as root, and never
# twice at once: other build trees on the machine may be running the same test.
set -euo pipefail
build_dir=$1 test_file=$2 node=$3

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing the package needs root"
  exit 77
fi
lock_dir=/run/lock
[ -d "$lock_dir" ] && [ -w "$lock_dir" ] || lock_dir=/tmp
exec 9>"$lock_dir/keyvane-package-test.lock"
flock 9
exec "$node" "$(dirname "$0")/../e2e/run.mjs" --build-dir "$build_dir" "$test_file"
