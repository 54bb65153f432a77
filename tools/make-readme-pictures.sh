#!/usr/bin/env bash
# Draws the README's pictures from a build (default: build/):
#   docs/signature.png  the built-in signature as the simulated pad writes it,
#                       captured by the library and drawn by `scrivel render`
#   docs/demo.png       the demo application's window after the same capture,
#                       under Qt's offscreen platform
#   tools/make-readme-pictures.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tool=$build/tools/scrivel
demo=$build/tools/scrivel-demo/scrivel-demo
for program in "$tool" "$demo"; do
  [ -x "$program" ] || { echo "make-readme-pictures: $program is not built" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The defaults of every setting, whatever the machine's configuration says.
export SCRIVEL_INI=/nonexistent/Scrivel.ini
export QT_QPA_PLATFORM=offscreen

# The record the demo verb captured: the line after "Record (N bytes):".
(cd "$work" && "$OLDPWD/$tool" demo --speed 0 --bmp "$work/demo.bmp") >"$work/demo.txt"
sed -n '/^Record (/{n;p;q}' "$work/demo.txt" >"$work/signature.hex"
[ -s "$work/signature.hex" ] || { echo "make-readme-pictures: no record in the demo's output" >&2; exit 1; }
"$tool" render --out "$work/signature.png" --format 3 --size 640x200 --justify 5 \
  --margins 60,60 --pen 6 <"$work/signature.hex"

"$demo" --simulate --speed 0 --auto "$work/demo.png" >"$work/demo-run.txt"

mkdir -p docs
for picture in signature demo; do
  mv "$work/$picture.png" "docs/$picture.png.tmp"
  mv "docs/$picture.png.tmp" "docs/$picture.png"
  echo "docs/$picture.png: $(stat -c %s "docs/$picture.png") bytes"
done
