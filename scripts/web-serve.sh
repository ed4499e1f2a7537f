#!/usr/bin/env bash
# Serves the browser build (made by scripts/web-build.sh) on http://127.0.0.1:PORT/ (default 8000):
#   bash scripts/web-serve.sh [PORT] [SITE_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec node "$root/scripts/web-server.mjs" "${2:-$root/build/web/site}" "${1:-8000}"
