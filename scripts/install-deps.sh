#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang clang-format clang-tidy libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # core libraries
  libsqlite3-dev sqlite3 libboost1.81-dev libcurl4-openssl-dev libicu-dev
  libbrotli-dev nlohmann-json3-dev libssl-dev libjemalloc-dev
  # pictures
  libpng-dev libjpeg62-turbo-dev libgif-dev libwebp-dev libtiff-dev libstb-dev
  # printers
  libcups2-dev cups cups-client libserialport-dev libusb-1.0-0-dev
  # desktop window
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxcb1-dev xvfb xauth openbox x11-utils
  # the window tests' clicks, sent to the display itself
  libxcb-xtest0-dev
  # the UI's emoji, drawn in colour rather than as empty boxes
  fonts-noto-color-emoji
  # the till's run in the program's window: synthetic input, a private network namespace
  xdotool iproute2
  # installer update
  osslsigncode msitools openssl
  # browser for the web UI's tests (Node.js comes with the machine; see below for Debian's)
  chromium
  # benchmarks and black-box tests (mimalloc: compared with the adopted allocator)
  wrk curl python3 procps libmimalloc-dev
)

# The web UI's build and tests (Vite 7, happy-dom, Playwright) need Node.js 20.19 or later on
# 20, or 22.12 or later; Debian 12's own Node.js is 18, so it is installed only where the
# release offers a version that will do, and the script stops at once otherwise rather than
# fail deep inside the build.
node_needed="Node.js 20.19 or later (or 22.12 or later)"
node_fits() {
  local version major minor
  version=$(node --version 2>/dev/null) || return 1
  IFS=. read -r major minor _ <<<"${version#v}"
  [[ "$major" =~ ^[0-9]+$ && "$minor" =~ ^[0-9]+$ ]] || return 1
  ((major > 22 || (major == 22 && minor >= 12) || (major == 20 && minor >= 19)))
}
node_refused() {
  echo "install-deps: the web UI needs $node_needed; $1." >&2
  echo "install-deps: install one (for example from nodejs.org or NodeSource) and run again." >&2
  exit 1
}
if command -v node >/dev/null 2>&1 && ! node_fits; then
  node_refused "this machine has $(node --version)"
fi

need=()
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done

if [ "${#need[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
fi

if ! command -v node >/dev/null 2>&1 || ! node_fits; then
  node_refused "this release's nodejs package gives $(node --version 2>/dev/null || echo none)"
fi

# The web UI's own packages, pinned by its lock file (skipped when already installed).
bash "$(dirname "$0")/install-ui-packages.sh"
