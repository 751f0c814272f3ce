#!/usr/bin/env bash
# left_running.sh BUILD_DIR: the last test of a run. Fails, naming them, when processes started
# from BUILD_DIR's programs (the program, the fake tools, the test executables) still run once
# every other test is done; those that end a moment after their test get a few seconds first.
set -uo pipefail
build=$(realpath "$1")
deadline=$((SECONDS + 10))
for (( ; ; )); do
  left=()
  for proc in /proc/[0-9]*; do
    exe=$(readlink "$proc/exe" 2>/dev/null) || continue
    [[ $exe == "$build"/* ]] || continue
    stat=$(cat "$proc/stat" 2>/dev/null) || continue
    state=${stat##*) }
    [[ ${state%% *} == Z ]] && continue
    left+=("${proc#/proc/}: $(tr '\0' ' ' <"$proc/cmdline" 2>/dev/null)")
  done
  if ((${#left[@]} == 0)); then
    echo "left_running: nothing started from $build is running"
    exit 0
  fi
  ((SECONDS >= deadline)) && break
  sleep 0.5
done
echo "left_running: ${#left[@]} process(es) started from $build still run after the tests:" >&2
printf '  %s\n' "${left[@]}" >&2
exit 1
