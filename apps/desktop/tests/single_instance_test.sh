#!/bin/sh
# One instance per user, with real processes: a second start of the program hands over to the
# running one and ends with status 0; vornelo-cli's invoke refuses to run beside the program on
# the same settings and waits for another invoke, so that neither loses the other's saves.
set -eu
root="$1"
program="$2"
cli="$3"
command -v Xvfb >/dev/null 2>&1 || { echo "skipped: Xvfb is not installed"; exit 0; }
work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "single instance test: $*" >&2; echo "--- log"; cat "$work/log" >&2 || true; exit 1; }
mkdir -p "$work/home"
run_env() { env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME= "$@"; }

# Not through run_env: $! must be the script itself, which the signal below stops.
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME= \
  VORNELO_RUN_NO_BUILD=1 VORNELO_PROGRAM="$program" NO_AT_BRIDGE=1 \
  setsid "$root/scripts/run" >"$work/log" 2>&1 </dev/null &
pid=$!
for _ in $(seq 1 200); do
  grep -q "Local services manifest" "$work/log" 2>/dev/null && break
  sleep 0.05
done
grep -q "Local services manifest" "$work/log" || fail "the program did not start"

# A second start: no display needed, as it ends before opening one.
status=0
run_env "$program" >"$work/second" 2>&1 </dev/null || status=$?
[ "$status" -eq 0 ] || fail "the second start ended with $status: $(cat "$work/second")"
grep -q "^Vornelo is already running: its window is brought to the front$" "$work/second" ||
  fail "the second start said: $(cat "$work/second")"
for _ in $(seq 1 100); do
  grep -q "Another start of Vornelo" "$work/log" && break
  sleep 0.05
done
grep -q "Another start of Vornelo" "$work/log" || fail "the first instance did not hear the second"
[ "$(grep -c "Local services manifest" "$work/log")" -eq 1 ] || fail "a second instance started up"

# The probe refuses to save settings beside the program, naming it.
status=0
echo '{"service":"pexels","key":"from-cli"}' | run_env "$cli" invoke save_api_key >"$work/cli.out" 2>"$work/cli.err" ||
  status=$?
[ "$status" -eq 1 ] || fail "invoke beside the program ended with $status"
grep -q "^Vornelo is running (process [0-9]*) and saves these settings itself" "$work/cli.err" ||
  fail "invoke beside the program said: $(cat "$work/cli.err")"
grep -q "from-cli" "$work/home/.config/com.vornelo.desktop/config.json" && fail "the refused save was written"

lock="$work/home/.local/share/com.vornelo.desktop/instance.lock"
first="$(sed -n 's/^vornelo \([0-9]*\)$/\1/p' "$lock")"
[ -n "$first" ] || fail "the lock does not name the program: $(cat "$lock")"
kill -TERM "$pid"
wait "$pid" || true
pid=""
for _ in $(seq 1 200); do kill -0 "$first" 2>/dev/null || break; sleep 0.05; done
kill -0 "$first" 2>/dev/null && fail "the program $first did not end"

# Two invokes at once on one home, while another vornelo-cli holds the settings (the test, here,
# through the lock itself): both wait, which shows as each one sleeping between its looks at the
# lock, the only pause before an invoke holds it; nothing is saved meanwhile; once the lock is let
# go, one saves while the other waits on, and both saves are kept.
exec 9<>"$lock"
flock -x 9
printf 'vornelo-cli %s\n' "$$" >"$lock"
echo '{"service":"pexels","key":"first"}' >"$work/a.in"
echo '{"service":"pixabay","key":"second"}' >"$work/b.in"
# Not through run_env: $! must be the invoke itself, whose state is read below.
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME= \
  "$cli" invoke save_api_key <"$work/a.in" >"$work/a.out" 2>"$work/a.err" 9>&- &
a=$!
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME= \
  "$cli" invoke save_api_key <"$work/b.in" >"$work/b.out" 2>"$work/b.err" 9>&- &
b=$!
# Asleep in the kernel: its wait channel, or else its system call (clock_nanosleep on x86-64).
waiting() {
  case "$(cat "/proc/$1/wchan" 2>/dev/null)" in *nanosleep*) return 0 ;; esac
  [ "$(cut -d' ' -f1 "/proc/$1/syscall" 2>/dev/null)" = 230 ]
}
seen_a="" seen_b=""
for _ in $(seq 1 2000); do
  waiting "$a" && seen_a=1
  waiting "$b" && seen_b=1
  [ -n "$seen_a" ] && [ -n "$seen_b" ] && break
  sleep 0.02
done
[ -n "$seen_a" ] && [ -n "$seen_b" ] || fail "the invokes were not seen waiting for the lock (first: ${seen_a:-no}, second: ${seen_b:-no})"
config="$work/home/.config/com.vornelo.desktop/config.json"
grep -qs '"first"\|"second"' "$config" && fail "an invoke saved while the lock was held: $(cat "$config")"
exec 9>&-
wait "$a" || fail "the first invoke failed: $(cat "$work/a.err")"
wait "$b" || fail "the second invoke failed: $(cat "$work/b.err")"
config="$work/home/.config/com.vornelo.desktop/config.json"
grep -q '"first"' "$config" || fail "the first save was lost: $(cat "$config")"
grep -q '"second"' "$config" || fail "the second save was lost: $(cat "$config")"

echo "single instance test: ok"
