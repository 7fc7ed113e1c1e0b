#!/bin/sh
# vornelo-cli text on the installed DejaVu Sans face.
# Usage: text_probe_test.sh CLI WORKDIR
set -u
cli="$1"
dir="$2"
mkdir -p "$dir"
fail=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: expected [$2], got [$3]"
    fail=1
  fi
}
out="$dir/text.rgba"
rm -f "$out"
check "size" '{"height":433,"width":160}' \
  "$(printf '%s' '{"content":"Hi\n","fontFamily":"DejaVu Sans"}' | "$cli" text --height 1080 --out "$out")"
check "bytes" '277120' "$(wc -c < "$out" | tr -d ' ')"
rm -f "$out"
check "nothing to draw" 'null' "$(printf '%s' '{"content":" \n "}' | "$cli" text --height 1080 --out "$out")"
check "no file" 'absent' "$([ -e "$out" ] && echo present || echo absent)"
echo '[]' | "$cli" text --height 1080 --out "$out" 2>/dev/null
check "not an object" '1' "$?"
printf '%s' '{}' | "$cli" text --height -1 --out "$out" 2>/dev/null
check "bad height" '2' "$?"
exit $fail
