#!/usr/bin/env bash
# The Windows package's database as msitools reads it: a per-user, 64-bit package that puts the
# program built here into %LOCALAPPDATA%\Programs\Keyvane, a shortcut into the Start menu and its
# bookkeeping under the user's own registry key only, and takes all of it away on removal.
#
#   windows_msi_contents.sh PACKAGE PROGRAM NAME MANUFACTURER VERSION SERVER
#
# PROGRAM is the file the package should carry, byte for byte.
set -euo pipefail
msi=$1 program=$2 name=$3 maker=$4 version=$5 server=$6

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# A table's rows without msiinfo's three header lines (names, types, keys).
rows() { msiinfo export "$msi" "$1" | tail -n +4 | tr -d '\r'; }
# expect_row TABLE COLUMN...: the table holds exactly this row.
expect_row() {
  local table=$1 row
  shift
  row=$(IFS=$'\t' && echo "$*")
  rows "$table" | grep -Fxq -- "$row" || fail "$table has no row: ${row//$'\t'/ | }"
}
# expect_count TABLE N: the table has N rows, so nothing beyond the rows checked.
expect_count() {
  local got
  got=$(rows "$1" | grep -c . || true)
  [ "$got" -eq "$2" ] || fail "$1 has $got rows, expected $2"
}

# ---- install scope ---------------------------------------------------------------------------
suminfo=$(msiinfo suminfo "$msi")
grep -Fxq "Template: x64;1033" <<<"$suminfo" || fail "summary: not an x64 package in language 1033"
grep -Fxq "Subject: $name $version" <<<"$suminfo" || fail "summary: subject is not '$name $version'"
grep -Fxq "Author: $maker" <<<"$suminfo" || fail "summary: author is not $maker"
# The word count's bit 8 says the package needs no elevation: it installs for this user.
words=$(sed -n 's/^Source: \([0-9]*\).*/\1/p' <<<"$suminfo")
[ -n "$words" ] && (((words & 8) == 8)) || fail "summary: word count '$words' asks for elevation"
# ALLUSERS (1 or 2) or MSIINSTALLPERUSER would make it a per-machine or a dual-purpose package.
if rows Property | cut -f1 | grep -Eqx 'ALLUSERS|MSIINSTALLPERUSER'; then
  fail "Property names an install for all users"
fi

# ---- properties ------------------------------------------------------------------------------
expect_row Property ProductName "$name"
expect_row Property ProductVersion "$version"
expect_row Property Manufacturer "$maker"
expect_row Property ProductLanguage 1033
expect_row Property UpgradeCode "{52B2B992-B250-4BD4-B1F7-EE8F75E50E94}"
expect_row Property ARPPRODUCTICON keyvane.ico
expect_row Property ARPNOMODIFY 1
expect_row Property ARPCOMMENTS "Built for the control server $server"

# ---- the WebView2 runtime ---------------------------------------------------------------------
# Where the program finds it (src/shell/win32/webview2_loader.hpp): each channel's ClientState version
# folder and the BrowserExecutableFolder policy set one property; the older Clients key's version
# is read apart. Root 1 is this user's registry, 2 the machine's; type 2 reads the raw value in the
# 32-bit view, where EdgeUpdate writes.
state='SOFTWARE\Microsoft\EdgeUpdate\ClientState'
policy='SOFTWARE\Policies\Microsoft\Edge\WebView2\BrowserExecutableFolder'
clients='SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
for channel in 'Stable {F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}' 'Beta {2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}' \
  'Dev {0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}' 'Canary {65C35B14-6C1D-4122-AC46-7148CC9D6497}'; do
  read -r label guid <<<"$channel"
  expect_row RegLocator "WebView2${label}HKLM" 2 "$state\\$guid" EBWebView 2
  expect_row RegLocator "WebView2${label}HKCU" 1 "$state\\$guid" EBWebView 2
  expect_row AppSearch WEBVIEW2_RUNTIME "WebView2${label}HKLM"
  expect_row AppSearch WEBVIEW2_RUNTIME "WebView2${label}HKCU"
done
for hive_number in "HKLM 2" "HKCU 1"; do
  read -r hive number <<<"$hive_number"
  expect_row RegLocator "WebView2PolicyProgram$hive" "$number" "$policy" keyvane.exe 2
  expect_row RegLocator "WebView2PolicyAny$hive" "$number" "$policy" '*' 2
  expect_row RegLocator "WebView2Clients$hive" "$number" "$clients" pv 2
done
expect_row AppSearch WEBVIEW2_PV_MACHINE WebView2ClientsHKLM
expect_row AppSearch WEBVIEW2_PV_USER WebView2ClientsHKCU
expect_count RegLocator 14
expect_count AppSearch 14
expect_row LaunchCondition \
  'Installed OR WEBVIEW2_RUNTIME OR %WEBVIEW2_BROWSER_EXECUTABLE_FOLDER OR (WEBVIEW2_PV_MACHINE AND WEBVIEW2_PV_MACHINE <> "0.0.0.0") OR (WEBVIEW2_PV_USER AND WEBVIEW2_PV_USER <> "0.0.0.0")' \
  "Keyvane needs the Microsoft Edge WebView2 Runtime. Install it, then run this installer again."
rows InstallUISequence | grep -q '^AppSearch' || fail "InstallUISequence does not search"
rows InstallExecuteSequence | grep -q '^LaunchConditions' || fail "InstallExecuteSequence has no launch conditions"

# ---- where things go -------------------------------------------------------------------------
expect_row Directory TARGETDIR "" SourceDir
expect_row Directory LocalAppDataFolder TARGETDIR .
expect_row Directory UserProgramsFolder LocalAppDataFolder Programs
expect_row Directory INSTALLFOLDER UserProgramsFolder Keyvane
expect_row Directory ProgramMenuFolder TARGETDIR .
expect_count Directory 5

size=$(stat -c %s "$program")
# Attributes 512: vital (a failed copy fails the install).
expect_row File keyvane.exe Program keyvane.exe "$size" "" "" 512 1
expect_count File 1

expect_row Shortcut StartMenuShortcut ProgramMenuFolder "$name" StartMenuShortcut \
  "[INSTALLFOLDER]keyvane.exe" "" "Headscale pre-authentication keys: join this machine with one" \
  "" "" "" "" INSTALLFOLDER "" "" "" ""
expect_count Shortcut 1

# Every component is 64-bit (256) and kept by a registry value (4), never by a file in the
# profile; every value is under the user's own key (root 1, HKCU).
# (awk, since read would merge the empty columns.)
while read -r component attributes key_path; do
  [ "$attributes" = 260 ] || fail "component $component: attributes $attributes, expected 260"
  rows Registry | cut -f1 | grep -Fxq -- "$key_path" ||
    fail "component $component: key path '$key_path' is no registry value"
done < <(rows Component | awk -F '\t' '{ print $1, $4, $6 }')
expect_count Component 3
while read -r id root value; do
  [ "$root" = 1 ] || fail "registry value $id is outside HKCU (root $root)"
  [ "$value" = "#1" ] || fail "registry value $id is $value"
done < <(rows Registry | awk -F '\t' '{ print $1, $2, $5 }')
rows Registry | cut -f3 | grep -Fxvq -- "Software\\$maker\\$name" &&
  fail "a registry value lies outside Software\\$maker\\$name"
expect_count Registry 3

# The folders made for the program go again on removal (install mode 2) once empty.
expect_row RemoveFile RemoveInstallFolder Program "" INSTALLFOLDER 2
expect_row RemoveFile RemoveUserProgramsFolder UserProgramsFolder "" UserProgramsFolder 2

# ---- the program it carries ------------------------------------------------------------------
extracted=$(mktemp -d)
trap 'rm -rf "$extracted"' EXIT
msiextract -C "$extracted" "$msi" >/dev/null
carried="$extracted/Programs/Keyvane/keyvane.exe"
if [ ! -f "$carried" ]; then
  fail "the package carries no Programs/Keyvane/keyvane.exe"
elif ! cmp -s "$carried" "$program"; then
  fail "the package's keyvane.exe is not the program built ($program)"
fi

if ((failures)); then
  echo "$failures check(s) of $msi failed" >&2
  exit 1
fi
echo "windows_msi_contents: $msi is as expected"
