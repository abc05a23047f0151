#!/usr/bin/env bash
# Checks the desktop integration of a finished build.
#
#   check_package.sh install BUILD_DIR HAVE_PNG PROGRAM...
#     installs the build into a temporary prefix and checks that the programs,
#     the desktop entry, the icons, the manual pages, the completions and the
#     AppStream data land where desktops, man and the shells look for them, and
#     that the menu's launcher starts the window in the user's data folder
#     (with the window and xdg-open replaced by stubs that note what they got);
#   check_package.sh deb BUILD_DIR HAVE_PNG PROGRAM...
#     builds the Debian package with cpack into a temporary folder and checks
#     its control fields and its file list; with TESORA_LINTIAN=1 in the
#     environment also its programs' stack protector, and lintian.
#
# HAVE_PNG is 1 when the build renders the 128x128 PNG icon. The environment
# gives TESORA_LIBEXECDIR (the launcher's folder below the prefix, default
# libexec) and TESORA_DATA_FOLDER (the data set's name, default 2026). Exits 0 on
# success, 1 with a message on the first failed check, 77 when a tool the
# check needs is missing.
set -euo pipefail

mode=${1:?mode}
build=${2:?build folder}
have_png=${3:?0 or 1}
shift 3
programs=("$@")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || {
      echo "SKIP: $tool is not installed" >&2
      exit 77
    }
  done
}
has_program() {
  local p
  for p in "${programs[@]}"; do [ "$p" = "$1" ] && return 0; done
  return 1
}

libexec=${TESORA_LIBEXECDIR:-libexec}
data_set=${TESORA_DATA_FOLDER:-2026}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The launcher's starts, in a home of its own: the window and xdg-open are
# stubs that note the folder the window starts in and what is opened.
check_launcher() {
  local launcher=$1 root=$2
  local home=$work/home stubs=$work/stubs log=$work/log guide=データの置き方.txt
  mkdir -p "$home" "$stubs" "$log"
  printf '#!/bin/sh\npwd >"%s/window"\n' "$log" >"$root/bin/tesora"
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >"%s/opened"\n' "$log" >"$stubs/xdg-open"
  chmod +x "$root/bin/tesora" "$stubs/xdg-open"
  start() {  # start XDG_DATA_HOME|-: one start, "-" leaving it unset
    rm -f "$log/window" "$log/opened"
    if [ "$1" = - ]; then
      env -i HOME="$home" PATH="$stubs:/usr/bin:/bin" "$launcher"
    else
      env -i HOME="$home" XDG_DATA_HOME="$1" PATH="$stubs:/usr/bin:/bin" "$launcher"
    fi
  }
  opened() {  # opened [TENTHS]: waits a little for the folder xdg-open was given
    local i
    for i in $(seq 1 "${1:-50}"); do
      [ -f "$log/opened" ] && cat "$log/opened" && return 0
      sleep 0.1
    done
    return 1
  }
  local dir=$work/xdg/tesora
  start "$work/xdg" || fail "the launcher failed"
  [ "$(cat "$log/window")" = "$dir" ] || fail "the window started in $(cat "$log/window"), not $dir"
  [ -f "$dir/$guide" ] || fail "the first start wrote no $guide"
  grep -qF "tesora-data import" "$dir/$guide" || fail "$guide names no tesora-data import line"
  grep -qF "$dir" "$dir/$guide" || fail "$guide does not name its folder"
  grep -qF "「$data_set」" "$dir/$guide" || fail "$guide does not name the data set $data_set"
  iconv -f UTF-8 -t UTF-8 "$dir/$guide" >/dev/null || fail "$guide is not UTF-8"
  [ "$(opened)" = "$dir" ] || fail "the first start did not open $dir in the file manager"
  # The second start opens nothing and leaves the text as it is.
  echo "read" >>"$dir/$guide"
  start "$work/xdg"
  [ "$(cat "$log/window")" = "$dir" ] || fail "the second start is not in $dir"
  ! opened 10 >/dev/null || fail "the second start opened the folder again"
  tail -n 1 "$dir/$guide" | grep -qx read || fail "the second start wrote $guide again"
  # Without XDG_DATA_HOME, or with a relative one (to be ignored): the
  # folder below the home.
  start - && [ "$(cat "$log/window")" = "$home/.local/share/tesora" ] ||
    fail "without XDG_DATA_HOME the window does not start in ~/.local/share/tesora"
  [ "$(opened)" = "$home/.local/share/tesora" ] || fail "~/.local/share/tesora was not opened"
  start relative && [ "$(cat "$log/window")" = "$home/.local/share/tesora" ] ||
    fail "a relative XDG_DATA_HOME is not ignored"
  # A folder that has its data set gets no text and no file manager.
  mkdir -p "$work/full/tesora/$data_set"
  start "$work/full" && [ "$(cat "$log/window")" = "$work/full/tesora" ] ||
    fail "the window does not start in the folder with the data set"
  [ ! -e "$work/full/tesora/$guide" ] || fail "a folder with its data set got $guide"
  ! opened 10 >/dev/null || fail "a folder with its data set was opened"
}

case "$mode" in
install)
  need cmake file
  cmake --install "$build" --prefix "$work/usr" >"$work/install.log" ||
    fail "cmake --install failed: $(cat "$work/install.log")"
  root=$work/usr
  for p in "${programs[@]}"; do
    [ -x "$root/bin/$p" ] || fail "bin/$p is not installed"
    file -b "$root/bin/$p" | grep -q '^ELF' || fail "bin/$p is not a program"
  done
  desktop=$root/share/applications/tesora.desktop
  launcher=$root/$libexec/tesora/tesora-desktop
  [ -f "$desktop" ] || fail "share/applications/tesora.desktop is not installed"
  [ -x "$launcher" ] || fail "$libexec/tesora/tesora-desktop is not installed"
  grep -qxF "Exec=$launcher" "$desktop" || fail "the desktop entry does not start the launcher"
  grep -qx 'Icon=tesora' "$desktop" || fail "the desktop entry does not name the icon"
  if command -v desktop-file-validate >/dev/null; then
    # Hints are advice; errors and warnings make the entry invalid.
    out=$(desktop-file-validate "$desktop" 2>&1 || true)
    if echo "$out" | grep -Eq 'error:|warning:'; then fail "desktop entry: $out"; fi
  else
    echo "note: desktop-file-validate is not installed; the entry's syntax is not checked"
  fi
  svg=$root/share/icons/hicolor/scalable/apps/tesora.svg
  [ -f "$svg" ] || fail "the scalable icon is not installed"
  grep -q '<svg' "$svg" || fail "the scalable icon is not an SVG"
  if [ "$have_png" = 1 ]; then
    png=$root/share/icons/hicolor/128x128/apps/tesora.png
    [ -f "$png" ] || fail "the 128x128 icon is not installed"
    file -b "$png" | grep -q 'PNG image data, 128 x 128' || fail "tesora.png: $(file -b "$png")"
  fi
  # A manual page for every program, that man renders without a warning.
  for p in "${programs[@]}"; do
    page=$root/share/man/man1/$p.1.gz
    if [ ! -f "$page" ]; then
      # (help2man makes the command-line programs' pages; without it a build
      # has only the page written whole.)
      if [ -z "$(command -v help2man)" ] && [ "$p" != tesora ]; then continue; fi
      fail "share/man/man1/$p.1.gz is not installed"
    fi
    if command -v man >/dev/null; then
      out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
      [ -z "$out" ] || fail "the manual page of $p: $out"
    fi
  done
  # tesora-data's page has each command's help, with its options.
  page=$root/share/man/man1/tesora-data.1.gz
  if [ -f "$page" ]; then
    text=$(zcat "$page")
    for want in 'TESORA-DATA IMPORT' '\fB\-\-pref\-column\fR' 'TESORA-DATA CHECK' \
      '\fB\-\-json\fR' 'TESORA-DATA SAMPLE' '\fB\-\-plant\fR'; do
      grep -qF -- "$want" <<<"$text" || fail "the manual page of tesora-data lacks $want"
    done
  fi
  # The completions of the command-line programs, where each shell looks.
  for p in "${programs[@]}"; do
    [ "$p" = tesora ] && continue
    for f in bash-completion/completions/$p zsh/vendor-completions/_$p \
      fish/vendor_completions.d/$p.fish; do
      [ -f "$root/share/$f" ] || fail "share/$f is not installed"
    done
  done
  # The AppStream data of the window program, valid with its desktop entry
  # (no error, warning, hint or pedantic note).
  if has_program tesora; then
    metainfo=("$root"/share/metainfo/*.metainfo.xml)
    [ -f "${metainfo[0]}" ] || fail "no share/metainfo/*.metainfo.xml is installed"
    if command -v appstreamcli >/dev/null; then
      for check in "validate ${metainfo[0]}" "validate-tree $work"; do
        # shellcheck disable=SC2086
        out=$(appstreamcli $check --no-net --pedantic 2>&1) || fail "appstreamcli $check: $out"
        if echo "$out" | grep -Eq '^[EWIP]:'; then fail "appstreamcli $check: $out"; fi
      done
    else
      echo "note: appstreamcli is not installed; the AppStream data is not checked"
    fi
    check_launcher "$launcher" "$root"
  fi
  echo "PASS: installed tree under $root"
  ;;
deb)
  need cpack dpkg-deb dpkg-shlibdeps
  cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$work/cpack.log")"
  debs=("$work"/tesora_*.deb)
  [ -f "${debs[0]}" ] || fail "cpack made no tesora_*.deb: $(ls "$work")"
  deb=${debs[0]}
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = tesora ] || fail "Package: $(field Package)"
  [ "$(field Section)" = utils ] || fail "Section: $(field Section)"
  [ "$(field Maintainer)" = "Tesora developers <dev@tesora.invalid>" ] ||
    fail "Maintainer: $(field Maintainer)"
  depends=$(field Depends)
  # dpkg-shlibdeps has run when the C library and ICU appear as dependencies.
  echo "$depends" | grep -q 'libc6' || fail "Depends lacks libc6: $depends"
  echo "$depends" | grep -q 'libicu' || fail "Depends lacks ICU: $depends"
  if has_program tesora; then
    echo "$depends" | grep -q 'libqt6widgets6' || fail "Depends lacks Qt Widgets: $depends"
    echo "$depends" | grep -q 'qt6-qpa-plugins' || fail "Depends lacks the Qt platform plugins"
    echo "$depends" | grep -q 'qt6-translations-l10n' || fail "Depends lacks Qt's Japanese texts"
  fi
  dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/files"
  expect=(./usr/share/applications/tesora.desktop "./usr/$libexec/tesora/tesora-desktop"
          ./usr/share/icons/hicolor/scalable/apps/tesora.svg)
  [ "$have_png" = 1 ] && expect+=(./usr/share/icons/hicolor/128x128/apps/tesora.png)
  for p in "${programs[@]}"; do expect+=("./usr/bin/$p"); done
  for f in "${expect[@]}"; do
    grep -qxF "$f" "$work/files" || fail "the package lacks $f"
  done
  entry=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/tesora.desktop)
  echo "$entry" | grep -qxF "Exec=/usr/$libexec/tesora/tesora-desktop" ||
    fail "the packaged desktop entry does not start /usr/$libexec/tesora/tesora-desktop"
  for f in ./usr/share/doc/tesora/changelog.Debian.gz ./usr/share/doc/tesora/copyright; do
    grep -qxF "$f" "$work/files" || fail "the package lacks $f"
  done
  # The version is the newest changelog entry's.
  version=$(dpkg-parsechangelog -l "$build/packaging/changelog.Debian" -S Version)
  [ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the changelog: $version"
  # Stack canaries in every program (lintian checks the rest of the
  # hardening: fortified functions, PIE, relro and bindnow).
  if [ "${TESORA_LINTIAN:-0}" = 1 ]; then
    dpkg-deb -x "$deb" "$work/root"
    for p in "${programs[@]}"; do
      symbols=$(readelf --dyn-syms -W "$work/root/usr/bin/$p")
      [[ $symbols == *__stack_chk_fail* ]] || fail "usr/bin/$p has no stack protector"
    done
  fi
  # lintian, in the builds that make packages to ship (TESORA_LINTIAN=1: the
  # hardened optimized builds). Every tag fails, information and pedantic ones
  # included: none is left. A tag that comes up is mended, or overridden in
  # debian/lintian-overrides with a comment that says why.
  if [ "${TESORA_LINTIAN:-0}" = 1 ]; then
    need lintian
    lintian --display-info --pedantic --fail-on error,warning,info,pedantic "$deb" \
      >"$work/lintian.log" 2>&1 || fail "lintian: $(grep -v 'root privileges' "$work/lintian.log")"
    if grep -Eq '^[EWIPX]:' "$work/lintian.log"; then fail "lintian: $(cat "$work/lintian.log")"; fi
  fi
  echo "PASS: $(basename "$deb"), Depends: $depends"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
