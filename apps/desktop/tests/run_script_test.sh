#!/bin/sh
# scripts/run under Ctrl+C and SIGTERM: the program shuts down through its own road, every log
# line is written (none lost in a buffer), the script exits 0 and the X server it started is gone.
set -eu
root="$1"
program="$2"
command -v Xvfb >/dev/null 2>&1 || { echo "skipped: Xvfb is not installed"; exit 0; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "run script test: $*" >&2; echo "--- log"; cat "$work/log" >&2 || true
  # Nothing of the run is left behind: the script passes the signal on to the program.
  [ -n "${pid:-}" ] && kill -TERM "$pid" 2>/dev/null || true
  exit 1
}

for sig in INT TERM; do
  rm -rf "$work/home"; mkdir -p "$work/home"
  # A session of its own, like a terminal's job: the signal goes to its whole process group. A
  # background job of this shell starts with SIGINT ignored, which a terminal's job does not.
  env --default-signal=INT -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_CACHE_HOME= \
    VORNELO_RUN_NO_BUILD=1 VORNELO_PROGRAM="$program" NO_AT_BRIDGE=1 \
    setsid "$root/scripts/run" >"$work/log" 2>&1 </dev/null &
  pid=$!
  # Started: the local services manifest is written by the back end once its state is up.
  for _ in $(seq 1 200); do
    grep -q "Local services manifest" "$work/log" 2>/dev/null && break
    sleep 0.05
  done
  grep -q "Local services manifest" "$work/log" || fail "the program did not start"
  xvfb="$(pgrep -x Xvfb -P "$pid" || true)"
  [ -n "$xvfb" ] || fail "no Xvfb under the script"
  # The terminal's group holds the script alone: a Ctrl+C sent to it while the web engine starts
  # its helper would kill the helper in the handshake and the engine would abort.
  others="$(pgrep -g "$pid" | grep -vx "$pid" || true)"
  [ -z "$others" ] || fail "processes besides the script in the terminal's group: $(ps -o pid=,comm= -p "$(echo $others | tr ' ' ,)")"
  # Ctrl+C reaches every process of the terminal's group; SIGTERM only the script.
  if [ "$sig" = INT ]; then kill -INT "-$pid"; else kill -TERM "$pid"; fi
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "SIG$sig: exit status $status"
  grep -q "\[zephrak\] Vornelo exited" "$work/log" || fail "SIG$sig: the last log line is missing"
  for p in $xvfb; do
    for _ in $(seq 1 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
    if kill -0 "$p" 2>/dev/null; then fail "SIG$sig: Xvfb $p is still running"; fi
  done
done
echo "run script test: ok"
