#!/usr/bin/env bash
# Installs what is missing, builds the release program and starts it. Arguments are passed on
# (for example --port 8123, or --ocr picture.png).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/release/quorrel-desktop "$@"
fi
exec build/release/quorrel-desktop "$@"
