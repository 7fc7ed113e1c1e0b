#!/bin/sh
# `cmake --install` into a fresh prefix puts the program, the probe, the desktop entry and the
# icon in their usual places, the sidecar scripts where the program looks for them; the entry names the program, the icon and the window class, and the
# probe answers --help and --version.
set -eu
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install test: $*" >&2; exit 1; }
[ -x "$prefix/bin/vornelo" ] || fail "no bin/vornelo"
[ -x "$prefix/bin/vornelo-cli" ] || fail "no bin/vornelo-cli"
entry="$prefix/share/applications/com.vornelo.desktop.desktop"
[ -f "$entry" ] || fail "no desktop entry"
for line in "Exec=vornelo" "Icon=com.vornelo.desktop" "Categories=AudioVideo;Video;AudioVideoEditing;" \
            "StartupWMClass=com.vornelo.desktop" "Type=Application"; do
  grep -qx "$line" "$entry" || fail "desktop entry lacks $line"
done
icon="$prefix/share/icons/hicolor/scalable/apps/com.vornelo.desktop.svg"
grep -q "<svg" "$icon" || fail "no SVG icon"
for script in inference_server.py local_server.py media_server.py stems.py requirements.txt; do
  [ -f "$prefix/share/vornelo/python/$script" ] || fail "no share/vornelo/python/$script"
done
if command -v desktop-file-validate >/dev/null 2>&1; then desktop-file-validate "$entry"; fi
help="$("$prefix/bin/vornelo-cli" --help)"
for verb in project command "invoke NAME" "invoke --script FILE" --version; do
  echo "$help" | grep -q -- "$verb" || fail "--help does not name $verb"
done
"$prefix/bin/vornelo-cli" --version | grep -Eq '^vornelo-cli [0-9]+\.[0-9]+\.[0-9]+$' || fail "--version"
echo "install test: ok"
