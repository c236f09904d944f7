#!/usr/bin/env bash
# Installs what is missing, builds the release program and starts it. Arguments are passed on
# (for example --port 8123, or --ocr picture.png). The build's own output goes to standard error,
# so standard output carries only what the program prints (the words of --ocr).
# QUORREL_PRESET picks another build of the same program (the test command uses "sanitize", which
# it has built already, so that nothing is built twice).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${QUORREL_PRESET:-release}
bash scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target quorrel-desktop >&2
program=build/$preset/quorrel-desktop

# The two command-line modes print and end without a window; only a normal run needs a display.
window=1
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --update) window=0 ;;
    --ocr) if ((i + 1 < ${#args[@]})); then window=0; fi ;;
  esac
done

if [ "$window" = 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$program" "$@"
fi
exec "$program" "$@"
