# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the scripts: install what is missing, then configure and build into build/.
# Sourced, not run.

ZORVEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZORVEL_BUILD="${ZORVEL_BUILD:-$ZORVEL_ROOT/build}"

# ser2net serves the network-port tests; Qt Charts, Qt Svg and libcsv draw zorvel-sig plot;
# libmosquitto-dev builds the MQTT publisher, and mosquitto, mosquitto-clients and openssl serve
# its tests (a broker, subscribers, a test CA). The page of --serve: Qt HTTP Server and
# WebSockets, http-parser for the request heads, Chart.js embedded at build time (mqtt.js too,
# from npm, below); Chromium runs the page's browser test (node and npm too, installed below only
# where there are none). FFTW3 makes the spectrum of the analysis; libsigrok, libzip and
# libsndfile write the exports, and sigrok-cli, Prometheus and Xvfb read them back in the tests;
# libpng writes the live screen's PNG.
# The last line: what the release test needs to build the package and have Debian's checkers
# judge it.
ZORVEL_PACKAGES=(cmake g++ make pkg-config qt6-base-dev qt6-serialport-dev libqt6serialport6
  libgl-dev fonts-liberation fonts-dejavu-core libbenchmark-dev qt6-gtk-platformtheme ser2net
  qt6-charts-dev libqt6charts6 libqt6opengl6-dev qt6-svg-dev libqt6svg6 libcsv-dev libcsv3
  libmosquitto-dev mosquitto mosquitto-clients openssl
  qt6-httpserver-dev qt6-websockets-dev libhttp-parser-dev libjs-chart.js chromium
  libfftw3-dev libsigrok-dev libzip-dev libsndfile1-dev libpng-dev sigrok-cli prometheus xvfb
  dpkg-dev file lintian desktop-file-utils appstream ccache)

zorvel_sudo() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# One dpkg-query for the whole list, so a machine that has everything pays for one process.
zorvel_install_packages() {
  local missing=() pkg
  local -A installed=()
  while read -r pkg status; do
    [ "$status" = installed ] && installed[$pkg]=1
  done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${ZORVEL_PACKAGES[@]}" "$@" 2>/dev/null || true)
  for pkg in "${ZORVEL_PACKAGES[@]}" "$@"; do
    [ -n "${installed[$pkg]:-}" ] || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  zorvel_sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  zorvel_sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# puppeteer-core for the browser test, at the versions of tests/browser/package-lock.json.
zorvel_install_browser_test() {
  local folder="$ZORVEL_ROOT/tests/browser"
  [ -d "$folder/node_modules/puppeteer-core" ] && return 0
  # A node of its own (NodeSource's, say) brings its npm; Debian's are installed only without one.
  command -v npm >/dev/null 2>&1 || zorvel_install_packages nodejs npm
  command -v npm >/dev/null 2>&1 || return 0
  (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error) || echo "npm ci in tests/browser failed: the browser test will be skipped"
}

# mqtt.js for the page through a broker, at the version of web/page/vendor/package-lock.json; the
# build embeds its browser bundle (without it, the page is built without its broker mode).
zorvel_install_page_scripts() {
  local folder="$ZORVEL_ROOT/web/page/vendor"
  [ -f "$folder/node_modules/mqtt/dist/mqtt.min.js" ] && return 0
  command -v npm >/dev/null 2>&1 || zorvel_install_packages nodejs npm
  command -v npm >/dev/null 2>&1 || return 0
  (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error) || echo "npm ci in web/page/vendor failed: the page is built without its broker mode"
}

# Configures build/ (once), with ccache as the compiler launcher where it is installed; mqtt.js
# first, which the configuration looks for.
zorvel_build_configure() {
  local launcher=()
  zorvel_install_page_scripts
  # ccache, where installed, lets rebuilds and other checkouts reuse compiled objects; paths
  # below the checkout are hashed relative to it.
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$ZORVEL_ROOT"
    export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  fi
  if [ ! -f "$ZORVEL_BUILD/CMakeCache.txt" ]; then
    cmake -S "$ZORVEL_ROOT" -B "$ZORVEL_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
  fi
}

zorvel_build() {
  zorvel_build_configure "$@"
  cmake --build "$ZORVEL_BUILD" --parallel "$(nproc 2>/dev/null || echo 2)"
  zorvel_install_browser_test
}

# Builds only the panel, and not even that when no source of it is newer than the program: the
# folders it is made of, the CMake files and the build's own cache. Anything newer, or no
# program yet, goes through CMake as usual.
zorvel_build_panel() {
  local program="$ZORVEL_BUILD/bin/zorvel-panel" newer
  if [ -x "$program" ] && [ -f "$ZORVEL_BUILD/CMakeCache.txt" ]; then
    newer="$(cd "$ZORVEL_ROOT" && find CMakeLists.txt cmake core device measure storage sim display panel web publish app \
      window tools packaging "$ZORVEL_BUILD/CMakeCache.txt" -newer "$program" -print -quit 2>/dev/null || true)"
    [ -z "$newer" ] && return 0
  fi
  zorvel_build_configure
  cmake --build "$ZORVEL_BUILD" --parallel "$(nproc 2>/dev/null || echo 2)" --target zorvel-panel
}
