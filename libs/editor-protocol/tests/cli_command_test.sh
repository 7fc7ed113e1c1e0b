#!/bin/sh
# vornelo-cli command: reads one editor command on stdin, prints it back in the protocol's text
# form (exit 0), or the reader's message on stderr (exit 1).
# usage: cli_command_test.sh PATH_TO_VORNELO_CLI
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
run() {  # stdin text, then the verb's words
  text="$1"; shift
  printf '%s' "$text" | "$cli" command "$@" >"$tmp/out" 2>"$tmp/err"
  rc=$?
}

# The line ending that echo adds is whitespace after the value.
echo '{"type":"addBookmark","payload":{"time":0}}' | "$cli" command >"$tmp/out" 2>"$tmp/err"
rc=$?
check "bookmark exit" 0 "$rc"
check "bookmark output" '{"type":"addBookmark","payload":{"time":0}}' "$(cat "$tmp/out")"
check "bookmark stderr" "" "$(cat "$tmp/err")"

# Written in the text form: keys in declaration order, floats with ".0", defaults filled in,
# unknown keys dropped, the array form turned into the object form.
run '{"payload":{"speed":2,"elementId":"e","trackId":"t"},"selection":1,"type":"changeSpeed"}'
check "speed exit" 0 "$rc"
check "speed output" '{"type":"changeSpeed","payload":{"trackId":"t","elementId":"e","speed":2.0}}' \
  "$(cat "$tmp/out")"
run '["splitElements",[[["t","e"]],-5]]'
check "split output" \
  '{"type":"splitElements","payload":{"elements":[{"trackId":"t","elementId":"e"}],"splitTime":-5,"retainSide":"both"}}' \
  "$(cat "$tmp/out")"

# A command the reader refuses: its message alone, nothing on stdout.
run '{"type":"addBookmark","payload":{"time":1.5}}'
check "refused exit" 1 "$rc"
check "refused message" 'invalid type: floating point `1.5`, expected i64' "$(cat "$tmp/err")"
check "refused stdout" "" "$(cat "$tmp/out")"
run '["addBookmark",{"time":0},1]'
check "too long message" 'invalid length 3, expected fewer elements in array' "$(cat "$tmp/err")"

# Text that does not parse: the parser's message with its position.
run '{"type":'
check "not json exit" 1 "$rc"
case "$(cat "$tmp/err")" in
  *" at line 1 column 8") ;;
  *) echo "FAIL not json message: $(cat "$tmp/err")"; fail=1 ;;
esac

run '{}' extra
check "usage exit" 2 "$rc"

exit $fail
