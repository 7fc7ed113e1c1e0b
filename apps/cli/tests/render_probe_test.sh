#!/bin/sh
# The frame rendering probes: invoke --script writing a raw frame with "out", render, html and
# eval parse_css_color.
set -eu
cli="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

project='{"metadata":{"id":"p","name":"P","duration":0},"scenes":[{"id":"s","name":"S","tracks":{"main":{"type":"video","id":"m","name":"M","elements":[]},"overlay":[]}}],"currentSceneId":"s","settings":{"canvasSize":{"width":1920,"height":1080},"background":{"type":"color","color":"#ff8000"}}}'

cat > "$dir/script.json" <<JSON
[{"cmd":"render_init","args":{}},
 {"cmd":"render_frame","args":{"args":{"mediaTimeTicks":0,"project":$project}},"out":"$dir/frame.raw"},
 {"cmd":"render_init","args":{},"out":"$dir/not-raw"}]
JSON
out="$(HOME="$dir" XDG_CONFIG_HOME="$dir/c" XDG_DATA_HOME="$dir/d" XDG_CACHE_HOME="$dir/k" "$cli" invoke --script "$dir/script.json" < /dev/null)"
printf '%s\n' "$out" | sed -n 2p | grep -qx '{"bytes":8294408}' || fail "script answered: $out"
[ "$(wc -c < "$dir/frame.raw")" -eq 8294408 ] || fail "frame.raw size"
[ "$(head -c 8 "$dir/frame.raw" | od -An -tx1 | tr -d ' \n')" = "8007000038040000" ] || fail "frame header"
[ "$(tail -c 4 "$dir/frame.raw" | od -An -tx1 | tr -d ' \n')" = "ff8000ff" ] || fail "frame pixel"
[ ! -e "$dir/not-raw" ] || fail "a JSON answer wrote a file"

# render: a renderer of its own, at a size of its own.
answer="$(printf '%s' "$project" | "$cli" render --time 0 --size 64x36 --out "$dir/small.rgba")"
[ "$answer" = '{"width":64,"height":36}' ] || fail "render answered $answer"
[ "$(wc -c < "$dir/small.rgba")" -eq 9216 ] || fail "small.rgba size"
[ "$(head -c 4 "$dir/small.rgba" | od -An -tx1 | tr -d ' \n')" = "ff8000ff" ] || fail "small pixel"
if printf '%s' "$project" | "$cli" render --scene nope --time 0 --out "$dir/x" 2> "$dir/err"; then fail "unknown scene rendered"; fi
grep -qx 'scene not found: nope' "$dir/err" || fail "unknown scene: $(cat "$dir/err")"

# html: the 512 x 512 page; without a display the engine is refused, and an empty page, which
# needs no engine, is transparent.
answer="$(printf '%s' '{"htmlContent":"","cssContent":""}' | env -u DISPLAY -u WAYLAND_DISPLAY "$cli" html --out "$dir/page.rgba")"
[ "$answer" = '{"width":512,"height":512}' ] || fail "html answered $answer"
[ "$(wc -c < "$dir/page.rgba")" -eq 1048576 ] || fail "page size"
[ "$(od -An -v -tx1 "$dir/page.rgba" | tr -d ' \n0')" = "" ] || fail "page not transparent"
if printf '%s' '{"htmlContent":"<b>x</b>","cssContent":""}' | env -u DISPLAY -u WAYLAND_DISPLAY "$cli" html --out "$dir/x" 2> "$dir/err"; then
  fail "html drawn without a display"
fi
grep -qx 'html/css element stdin cannot be drawn without a display: the HTML engine needs one' "$dir/err" ||
  fail "html without a display: $(cat "$dir/err")"

answer="$(printf '%s' '{"text":"#ff800080"}' | "$cli" eval parse_css_color)"
[ "$answer" = '[1.0,0.5019608,0.0,0.5019608]' ] || fail "parse_css_color answered $answer"
echo ok
