#!/usr/bin/env bash
# The per-user installer under Wine: a silent install (/S), the installed
# files (the text on the data folder among them), the uninstall entry, the
# Start-menu shortcut with the install folder as its working folder and the
# shortcut データフォルダーを開く to that folder; then a silent uninstall,
# which removes all of that and keeps tesora.ini and the data set.
#
#   tests/windows/check_installer.sh dist/tesora-VERSION-win64-setup.exe dist/tesora-VERSION-win64
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
setup=$(realpath "$1")
stage=$(realpath "$2")
source "$root/scripts/wine-env.sh"

fail() {
  echo "check_installer: $*" >&2
  exit 1
}

user=$(tesora_as_wine_user id -un)
home_c=$WINEPREFIX/drive_c/users/$user
dir=$home_c/AppData/Local/Programs/Tesora
menu="$home_c/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tesora"
link=$menu/Tesora.lnk
folder_link=$menu/データフォルダーを開く.lnk
guide=データの置き方.txt
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tesora'
rm -rf "$dir"

tesora_wine "$(tesora_wine_dos_path "$setup")" /S </dev/null >/dev/null 2>&1 ||
  fail "the installer failed"
for f in "$stage"/*; do
  cmp -s "$f" "$dir/$(basename "$f")" || fail "$(basename "$f") is not installed as packed"
done
[ -f "$dir/uninstall.exe" ] || fail "no uninstaller"
[ -f "$link" ] || fail "no Start-menu shortcut"
[ -f "$folder_link" ] || fail "no Start-menu shortcut to the data folder"
# A shortcut's paths are strings of the link file: in UTF-16, each after its
# length (the working folder), or in the ANSI code page (the target's path).
win_dir='C:\users\'"$user"'\AppData\Local\Programs\Tesora'
names_dir() {
  local s
  while IFS= read -r s; do
    [[ ${s,,} == ?"${win_dir,,}" || ${s,,} == "${win_dir,,}" ]] && return 0
  done < <(strings -el "$1"; strings -a "$1")
  return 1
}
names_dir "$link" || fail "the shortcut does not start in $win_dir"
names_dir "$folder_link" || fail "データフォルダーを開く does not lead to $win_dir"
# The text on the data folder: Notepad's UTF-8 with CR LF, and the line to
# run in the command prompt.
head -c 3 "$dir/$guide" | cmp -s - <(printf '\xef\xbb\xbf') || fail "$guide has no byte-order mark"
grep -q $'tesora-data import .* 2026\r$' "$dir/$guide" || fail "$guide names no import line"
[ -f "$dir/tesora-data.exe" ] || fail "tesora-data.exe is not installed"
tesora_wine reg query "$key" </dev/null >/dev/null 2>&1 || fail "no uninstall entry in HKCU"

# What the user adds: the settings file and a data set.
tesora_as_wine_user mkdir -p "$dir/2026"
tesora_as_wine_user sh -c "printf 'x\r\n' > '$dir/tesora.ini'; printf 'y\r\n' > '$dir/2026/13.dat'"

# The uninstaller runs a copy of itself from the temporary folder and returns
# at once: wait for it to finish.
tesora_wine "$(tesora_wine_dos_path "$dir/uninstall.exe")" /S </dev/null >/dev/null 2>&1 ||
  fail "the uninstaller failed"
for _ in $(seq 1 100); do
  [ -f "$dir/uninstall.exe" ] || break
  sleep 0.2
done
left=$(cd "$dir" && find . -type f | sort | tr '\n' ' ')
[ "$left" = "./2026/13.dat ./tesora.ini " ] || fail "after uninstalling the folder holds: $left"
[ ! -e "$link" ] || fail "the shortcut is still there"
[ ! -e "$folder_link" ] || fail "the shortcut to the data folder is still there"
! tesora_wine reg query "$key" </dev/null >/dev/null 2>&1 || fail "the uninstall entry is still there"
echo "check_installer: installed, shortcuts to the window and to its folder, the text on the" \
  "data folder; uninstalled, tesora.ini and the data set kept"
