# Sourced by the scripts: installs the Debian 12 packages a fresh machine lacks:
# tesora_install_packages what scripts/run needs (and the packages it is given:
# scripts/build-deb's, scripts/run --vnc's), tesora_install_test_packages that
# and what the tests need, tesora_install_windows_packages all of that and the
# Windows leg's.
# As root it runs apt-get; as another user it prints the exact command and stops.

# What building the programs and running the window needs (scripts/run).
TESORA_PACKAGES=(
  build-essential cmake libicu-dev
  # the Qt 6 window, its X11 platform plugin, Qt's Japanese texts and a Japanese font
  qt6-base-dev qt6-qpa-plugins qt6-translations-l10n libqt6svg6 libgl-dev fonts-ipafont-gothic
)

# What making the .deb needs besides (scripts/build-deb): help2man for the
# manual pages, rsvg-convert for the icon, dpkg-shlibdeps for the dependencies.
TESORA_PACKAGE_PACKAGES=(help2man librsvg2-bin dpkg-dev file)

# What the tests need besides (scripts/test), the .deb's included.
TESORA_TEST_PACKAGES=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang bc time
  # the formatting check (scripts/check-format)
  clang-format
  # the window's test in a real X server
  xvfb xauth openbox xdotool x11-utils x11-xserver-utils xclip imagemagick
  # the window read over AT-SPI, as a screen reader reads it
  dbus-daemon dbus-bin at-spi2-core python3-gi gir1.2-atspi-2.0
  # the packaging checks: the desktop entry, the manual pages, the AppStream
  # data, the completions and the .deb with lintian
  desktop-file-utils appstream man-db bash-completion zsh fish lintian
  "${TESORA_PACKAGE_PACKAGES[@]}"
)

# scripts/run --vnc: the window in a virtual X server, seen over VNC.
TESORA_VNC_PACKAGES=(xvfb x11vnc)

# The Windows leg (scripts/build-windows, scripts/test-windows): the mingw-w64
# cross compiler (posix threads), Wine, GoogleTest's sources to build with the
# cross compiler, the locale sources for Wine's Japanese locale, NSIS, unzip,
# and Python: its zipfile packs the zip, and a test reads the programs'
# version resources with it.
TESORA_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64 fonts-wine googletest locales
  nsis unzip python3
)

tesora_install_test_packages() {
  tesora_install_packages "${TESORA_TEST_PACKAGES[@]}" "$@"
}

tesora_install_windows_packages() {
  tesora_install_test_packages "${TESORA_WINDOWS_PACKAGES[@]}"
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
