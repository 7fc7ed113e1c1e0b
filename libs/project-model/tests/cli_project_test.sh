#!/bin/sh
# vornelo-cli project: reads a document on stdin, prints its written form, or the failure.
# usage: cli_project_test.sh PATH_TO_VORNELO_CLI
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

printf '{}' | "$cli" project >"$tmp/out" 2>"$tmp/err"; rc=$?
check "empty object exit" 1 "$rc"
check "empty object message" 'invalid project: missing field `metadata`' "$(cat "$tmp/err")"
check "empty object stdout" "" "$(cat "$tmp/out")"

doc='{"z":1,"settings":{"canvasSize":[2,1],"background":["blur",8]},"currentSceneId":"s","scenes":[],
"metadata":["p","P",null,5]}'
want='{"currentSceneId":"s","metadata":{"createdAt":"","duration":5,"id":"p","name":"P","updatedAt":""},"scenes":[],"settings":{"background":{"blurIntensity":8.0,"type":"blur"},"canvasSize":{"height":1,"width":2},"fps":{"denominator":1,"numerator":30}},"version":0}'
for mode in "" "--consume"; do
  printf '%s' "$doc" | "$cli" project $mode >"$tmp/out" 2>"$tmp/err"; rc=$?
  check "valid $mode exit" 0 "$rc"
  check "valid $mode output" "$want" "$(cat "$tmp/out")"
  check "valid $mode stderr" "" "$(cat "$tmp/err")"
done

printf '{"metadata":' | "$cli" project >"$tmp/out" 2>"$tmp/err"; rc=$?
check "not json exit" 1 "$rc"
# The parse message is the JSON layer's; what counts here is the prefix and the position.
case "$(cat "$tmp/err")" in
  "invalid JSON: "*" at line 1 column 12") ;;
  *) echo "FAIL not json message: $(cat "$tmp/err")"; fail=1 ;;
esac

printf '[1,2]' | "$cli" project --consume >"$tmp/out" 2>"$tmp/err"; rc=$?
check "consume failure" 'invalid project: invalid type: integer `1`, expected struct ProjectMetadata' "$(cat "$tmp/err")"

printf '{}' | "$cli" project --bogus >/dev/null 2>&1; rc=$?
check "unknown option exit" 2 "$rc"

exit $fail
