# Sourced by the scripts: installs the Debian 12 packages a fresh machine lacks.
# As root it runs apt-get; as another user it prints the exact command and stops.

TESORA_PACKAGES=(
  # build and tests
  build-essential cmake pkg-config libicu-dev googletest libgtest-dev libgmock-dev
  libbenchmark-dev clang bc time
  # the Qt 6 window, its X11 platform plugin, Qt's Japanese texts and a Japanese font
  qt6-base-dev qt6-qpa-plugins qt6-translations-l10n libqt6svg6 libgl-dev fonts-ipafont-gothic
  # the window's test in a real X server, and the packaging checks
  xvfb xauth openbox xdotool x11-utils x11-xserver-utils xclip imagemagick librsvg2-bin
  dpkg-dev file desktop-file-utils
  # the window read over AT-SPI, as a screen reader reads it
  dbus-daemon dbus-bin at-spi2-core python3-gi gir1.2-atspi-2.0
)

# The Windows leg (scripts/build-windows, scripts/test-windows): the mingw-w64
# cross compiler (posix threads), Wine, GoogleTest's sources to build with the
# cross compiler, the locale sources for Wine's Japanese locale, NSIS, Python
# (its zipfile packs the zip) and unzip.
TESORA_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64 fonts-wine googletest locales
  nsis python3 unzip
)

tesora_install_windows_packages() {
  tesora_install_packages "${TESORA_WINDOWS_PACKAGES[@]}"
}

tesora_install_packages() {
  local missing=()
  local p
  for p in "${TESORA_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "These packages are missing. Install them, then run this script again:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

tesora_jobs() {
  local n
  n=$(nproc 2>/dev/null || echo 2)
  echo "$n"
}
