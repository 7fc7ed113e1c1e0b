#!/bin/sh
# vornelo-cli gpu-info and compose: the back end, and frames' bytes for orientation, blending,
# feathering and the bgra8unorm transfer mode; error texts and exit codes.
# usage: cli_compose_test.sh PATH_TO_VORNELO_CLI
set -u
cli="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
check() {  # name, expected, actual
  if [ "$2" != "$3" ]; then
    echo "FAIL $1"; echo "  expected: $2"; echo "  actual:   $3"; fail=1
  fi
}
bytes() { od -An -v -tu1 "$1" | tr -s ' \n' ' ' | sed 's/^ //;s/ $//'; }

"$cli" gpu-info >"$tmp/out" 2>"$tmp/err"; rc=$?
check "gpu-info exit" 0 "$rc"
case "$(cat "$tmp/out")" in
  '{"backend":"gl","maxTextureSize":'*',"renderer":"'*'","textureFormat":"rgba8unorm"}') ;;
  *) echo "FAIL gpu-info: $(cat "$tmp/out")"; fail=1 ;;
esac
VORNELO_GPU=off "$cli" gpu-info >"$tmp/out" 2>"$tmp/err"; rc=$?
check "gpu off exit" 1 "$rc"
check "gpu off text" "No WebGPU adapter is available" "$(cat "$tmp/err")"

quad='"textures":{"q":{"width":2,"height":2,"pixels":[[255,0,0,255],[0,255,0,255],[0,0,255,255],[255,255,255,255]]}}'
for format in rgba8unorm bgra8unorm; do
  printf '{"width":2,"height":2,%s,"layers":[{"type":"textured","texture_key":"q","corner_pin":[[0,0],[1,0],[0,1],[1,1]]}]}' "$quad" |
    "$cli" compose --format "$format" --out "$tmp/f" >"$tmp/out" 2>"$tmp/err"; rc=$?
  check "pin $format exit" 0 "$rc"
  check "pin $format answer" '{"width":2,"height":2}' "$(cat "$tmp/out")"
  check "pin $format bytes" "255 0 0 255 0 255 0 255 0 0 255 255 255 255 255 255" "$(bytes "$tmp/f")"
done
printf '{"width":2,"height":2,%s,"layers":[{"type":"textured","texture_key":"q","corner_pin":[[1,0],[0,0],[1,1],[0,1]]}]}' "$quad" |
  "$cli" compose --out "$tmp/f" >"$tmp/out" 2>"$tmp/err"
check "mirrored pin bytes" "0 255 0 255 255 0 0 255 255 255 255 255 0 0 255 255" "$(bytes "$tmp/f")"

grey='{"width":1,"height":1,"textures":{"g":{"width":1,"height":1,"fill":[128,128,128,255]}},"layers":[{"type":"textured","texture_key":"g"},{"type":"textured","texture_key":"g","blend_mode":MODE}]}'
for case in "6:255 255 255 255" "11:0 0 0 255" "17:128 128 128 255"; do
  mode=${case%%:*}
  printf '%s' "$grey" | sed "s/MODE/$mode/" | "$cli" compose --out "$tmp/f" >/dev/null 2>"$tmp/err"
  check "blend mode $mode" "${case#*:}" "$(bytes "$tmp/f")"
done

# A 64 x 16 mask, white for x <= 31, feather 10: row 0 alpha at x = 27, 31, 32, 36.
LC_ALL=C awk 'BEGIN { for (y = 0; y < 16; y++) for (x = 0; x < 64; x++) { v = x <= 31 ? 255 : 0; printf "%c%c%c%c", v, v, v, 255 } }' >"$tmp/mask.rgba"
printf '{"width":64,"height":16,"textures":{"m":{"width":64,"height":16,"file":"%s"},"w":{"width":1,"height":1,"fill":[255,255,255,255]}},"layers":[{"type":"textured","texture_key":"w","mask":{"key":"m","feather":10}}]}' "$tmp/mask.rgba" |
  "$cli" compose --out "$tmp/f" >/dev/null 2>"$tmp/err"; rc=$?
check "feather exit" 0 "$rc"
alpha() { od -An -v -tu1 -j $(( $1 * 4 + 3 )) -N 1 "$tmp/f" | tr -d ' '; }
check "feather alpha" "255 165 90 0" "$(alpha 27) $(alpha 31) $(alpha 32) $(alpha 36)"

for case in '{"width":0,"height":4}|width and height must be at least 1' \
            '{"width":2,"height":2,"layers":[{"type":"textured","texture_key":"nope"}]}|Texture '"'"'nope'"'"' is not available'; do
  printf '%s' "${case%%|*}" | "$cli" compose --out "$tmp/f" >"$tmp/out" 2>"$tmp/err"; rc=$?
  check "error exit ${case%%|*}" 1 "$rc"
  check "error text ${case%%|*}" "${case#*|}" "$(cat "$tmp/err")"
done
printf '{"width":2,' | "$cli" compose --out "$tmp/f" >"$tmp/out" 2>"$tmp/err"; rc=$?
check "malformed exit" 1 "$rc"
case "$(cat "$tmp/err")" in
  *" at line "*" column "*) ;;
  *) echo "FAIL malformed message: $(cat "$tmp/err")"; fail=1 ;;
esac

exit $fail
