#!/usr/bin/env bash
# Writes one PNG per page of the desktop program's main window (and of the
# dialogs it opens, and of the product rows with their release notes
# expanded) into the folder given, drawn on a virtual X display against the
# stand-in servers of the page tests.
#
#   scripts/screenshots.sh FOLDER [BUILD_DIR]    (BUILD_DIR defaults to build)
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 FOLDER [BUILD_DIR]" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
folder=$1
build=${2:-build}
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)

if [ ! -d "$build" ]; then
  cmake --preset default >/dev/null
fi
cmake --build "$build" --target stowmaster_ui_screenshots -j3 >/dev/null

# The program starts its own virtual display when DISPLAY is unset; the web
# pages draw with Mesa's software renderer.
unset DISPLAY
export LIBGL_ALWAYS_SOFTWARE=1
"$build/stowmaster/ui/tests/stowmaster_ui_screenshots" "$folder"
