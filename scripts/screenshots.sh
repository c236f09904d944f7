#!/usr/bin/env bash
# Pictures the window's six pages in the Neon and Daylight skins with the demonstration data, the
# Now playing and Plugins pages at the largest UI scale (1.6) in Neon, in the smallest window that
# scale allows (1376 x 896), and one page with text in other scripts, on a private Xvfb display with
# software OpenGL, through the program's screenshot mode, and writes them recompressed into
# docs/screenshots/ (the mode's stored PNGs are about 4 MB each).
#
#   scripts/screenshots.sh [path/to/quorrel-desktop]
#
# Without an argument it builds and uses the release program.
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-}
if [ -z "$program" ]; then
  bash scripts/setup.sh
  cmake --preset release >/dev/null
  cmake --build --preset release --target quorrel-desktop
  program=build/release/quorrel-desktop
fi

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work" /tmp/quorrel-screenshots
}
trap cleanup EXIT

# A free display number: Xvfb writes the one it took to the descriptor it is given. The screen is
# bigger than every window pictured (1280 x 800 at the first scales, 1376 x 896 at 1.6), so that
# no window is made smaller to fit it.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
display=":$(head -n1 "$work/display")"
# The pointer rests below the window, so that no picture shows a hovered widget or the page's
# scroll bar, which shows only while the pointer is over the page. (The display keeps it there
# because it does not reset when its last client leaves.)
DISPLAY=$display xdotool mousemove 1599 1199 >/dev/null 2>&1 || true

mkdir -p docs/screenshots
pages=("Now playing:now-playing" "Plugins:plugins" "Automations:automations" "AI helper:ai-helper"
       "Overlay:overlay" "Settings:settings")
for skin in Neon Daylight; do
  # One fixed configuration folder, so the Settings page shows the same path in every picture.
  home=/tmp/quorrel-screenshots/quorrel-desktop
  rm -rf /tmp/quorrel-screenshots
  mkdir -p "$home"
  # OBS is off: the pictures must not show whether this machine happens to run OBS.
  printf '{"skin": "%s", "obs": {"enabled": false}}\n' "$skin" > "$home/config.json"
  for entry in "${pages[@]}"; do
    page=${entry%%:*}
    file=${entry##*:}
    key=${page// /}
    lower_skin=$(printf '%s' "$skin" | tr 'A-Z' 'a-z')
    raw="$work/$file-$lower_skin.png"
    DISPLAY=$display QUORREL_HOME=$home QUORREL_DEMO=1 LIBGL_ALWAYS_SOFTWARE=1 QUORREL_PAGE=$key \
      QUORREL_SHOT=$raw "$program"
    convert "$raw" -strip -define png:compression-level=9 "docs/screenshots/$file-$lower_skin.png"
    echo "docs/screenshots/$file-$lower_skin.png"
  done
done

# The largest UI scale, where the plugin grid takes one column and the top bar is most crowded: the
# window opens at the smallest size that scale allows, 1376 x 896.
home=/tmp/quorrel-screenshots/quorrel-desktop
rm -rf /tmp/quorrel-screenshots
mkdir -p "$home"
printf '{"skin": "Neon", "uiScale": 1.6, "obs": {"enabled": false}}\n' > "$home/config.json"
for entry in "NowPlaying:now-playing" "Plugins:plugins"; do
  raw="$work/${entry##*:}-neon-scale-1.6.png"
  DISPLAY=$display QUORREL_HOME=$home QUORREL_DEMO=1 LIBGL_ALWAYS_SOFTWARE=1 QUORREL_PAGE=${entry%%:*} \
    QUORREL_SHOT=$raw "$program"
  convert "$raw" -strip -define png:compression-level=9 "docs/screenshots/${entry##*:}-neon-scale-1.6.png"
  echo "docs/screenshots/${entry##*:}-neon-scale-1.6.png"
done

# Text in other scripts: the Automations page with an OBS scene name and a chat channel in Greek,
# Cyrillic, CJK, symbols and emoji.
home=/tmp/quorrel-screenshots/quorrel-desktop
rm -rf /tmp/quorrel-screenshots
mkdir -p "$home"
cat > "$home/config.json" <<'JSON'
{"skin": "Neon", "obs": {"enabled": false},
 "plugins": {"automations": {"enabled": true, "brbScene": "Перерыв · Ωμέγα · 休憩中 ☕"},
             "chatbot": {"channel": "Привет Ελλάδα 漢字 かな 한국 ✓ ★ ⚽"}}}
JSON
raw="$work/scripts-neon.png"
DISPLAY=$display QUORREL_HOME=$home QUORREL_DEMO=1 LIBGL_ALWAYS_SOFTWARE=1 QUORREL_PAGE=Automations \
  QUORREL_SHOT=$raw "$program"
convert "$raw" -strip -define png:compression-level=9 "docs/screenshots/scripts-neon.png"
echo "docs/screenshots/scripts-neon.png"
