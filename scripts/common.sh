# Shared set-up for the project's commands: install what is missing, configure
# and build. Sourced by scripts/run, scripts/test (into build/), scripts/bench
# and scripts/bench-e2e (into build-bench/, which they set with ZD_BENCH=1
# before sourcing this, so that the benchmark settings never reach build/).
# BUILD_DIR overrides either folder.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -n "${ZD_BENCH:-}" ]; then
  BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench}"
else
  BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
fi
JOBS="${JOBS:-$(nproc)}"

# Debian packages the program and its tests need.
ZD_PACKAGES=(cmake g++ make pkg-config libjpeg62-turbo-dev libpng-dev zlib1g-dev
             libtiff-dev libgif-dev libgtest-dev
             # the window (Qt Widgets, the SVG glyphs)
             qt6-base-dev qt6-svg-dev
             # the window's end-to-end test: an X server and a screen reader's view of it
             xvfb xauth dbus at-spi2-core gir1.2-atspi-2.0 python3-gi python3-xlib
             xclip imagemagick xdotool
             # the print test reads the PDF back; the desktop entry is validated
             ghostscript desktop-file-utils)
# ... and the benchmarks with their peers, with the options that build them.
ZD_BENCH_PACKAGES=("${ZD_PACKAGES[@]}" libbenchmark-dev libopencv-dev)
ZD_BENCH_OPTIONS=(-DZD_BUILD_TESTS=OFF -DZD_BUILD_BENCH=ON)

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

# zd_configure CMAKE-OPTIONS...: Release into $BUILD_DIR.
zd_configure() {
  cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release "$@"
}

# zd_build CMAKE-OPTIONS...: configures and builds everything.
zd_build() {
  zd_configure "$@"
  cmake --build "$BUILD_DIR" -j "$JOBS"
}
