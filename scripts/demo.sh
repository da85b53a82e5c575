#!/usr/bin/env bash
# The demo after a build: with a display, the wizard with the bundled demo mailbox as its source
# file; without one, the same conversion headless, the PST's folders, and how to start the wizard.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  # The demo server, for the Domino dialog, unless a configuration of your own is named.
  OSTRIM_NOTES_CONFIG=${OSTRIM_NOTES_CONFIG:-build/samples/notes.json} \
    exec build/bin/ostrim build/samples/demo.nsf
fi
rm -rf build/demo
build/bin/ostrim-cli convert build/samples/demo.nsf --out-dir build/demo
build/bin/pstdump --summary build/demo/DEMO.pst
echo
echo "No display here: the demo was converted headless into build/demo/DEMO.pst."
echo "On a desktop, start the wizard with:"
echo "  OSTRIM_NOTES_CONFIG=build/samples/notes.json build/bin/ostrim build/samples/demo.nsf"
