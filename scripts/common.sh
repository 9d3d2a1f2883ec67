# Shared set-up for the project's commands: install what is missing, configure
# and build into build/. Sourced by scripts/run, scripts/test and scripts/bench.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
JOBS="${JOBS:-$(nproc)}"

# Debian packages the program and its tests need.
ZD_PACKAGES=(cmake g++ make pkg-config libjpeg62-turbo-dev libpng-dev zlib1g-dev
             libtiff-dev libgif-dev libgtest-dev
             # the window (Qt Widgets, the SVG glyphs)
             qt6-base-dev qt6-svg-dev
             # the window's end-to-end test: an X server and a screen reader's view of it
             xvfb xauth dbus at-spi2-core gir1.2-atspi-2.0 python3-gi python3-xlib
             xclip imagemagick xdotool)

zd_install() {
  local missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "missing Debian packages: ${missing[*]} (run as root to install them)" >&2
      exit 1
    fi
    echo "installing: ${missing[*]}"
    if [ -z "${ZD_APT_UPDATED:-}" ]; then
      DEBIAN_FRONTEND=noninteractive apt-get update -q
      export ZD_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
  fi
}

zd_build() {
  cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release "$@"
  cmake --build "$BUILD_DIR" -j "$JOBS"
}
