#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine (run as root, or with sudo).
set -euo pipefail
packages=(
  cmake make g++ pkg-config clang
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsdl2-dev libx11-dev libxi-dev
  xvfb xauth xdotool x11-utils
  weston xwayland libdecor-0-plugin-1-cairo
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine64 libgl1 libgl1-mesa-dri
  binutils-m68k-linux-gnu
  emscripten chromium
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps dpkg-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node and npm: Debian's, unless a node of another origin (which brings its own npm) is there.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -ne 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser tests drive Debian's chromium with playwright-core (which downloads no browser of its
# own), kept in the project's folder at a fixed version.
root=$(cd "$(dirname "$0")/.." && pwd)
playwright_version=1.66.0
web_node="$root/.cache/web-node"
installed=$(node -p "try { require('$web_node/node_modules/playwright-core/package.json').version } catch { '' }" 2>/dev/null || true)
if [ "$installed" != "$playwright_version" ]; then
  echo "setup: installing playwright-core $playwright_version into $web_node"
  mkdir -p "$web_node"
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --prefix "$web_node" --no-audit --no-fund --silent \
    "playwright-core@$playwright_version"
fi
