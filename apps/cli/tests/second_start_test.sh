#!/bin/sh
# A second start beside work in flight: while one process exports (directly, then through the
# render queue), another process over the same user data lists the render queue. The export
# goes on to a whole file; the second process neither removes its partial nor runs its job, and
# refuses to change a queue the first one runs. The encoder is held after its first frames
# until the second process has looked, so what it sees does not depend on how busy the machine
# is: each step waits for a state it can see, with deadlines that only a state that never comes
# runs into.
# Usage: second_start_test.sh VORNELO_CLI [TRIALS]
set -eu
cli="$1"
trials="${2:-1}"
command -v ffmpeg >/dev/null 2>&1 || exit 77
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" TMPDIR="$work"
mkdir -p "$HOME"
frames=600
project() {  # id
  cat <<JSON
{"metadata":{"id":"$1","name":"P","duration":20000000},"scenes":[{"id":"s","name":"S","tracks":{"main":{"type":"video","id":"m","name":"M","elements":[]},"overlay":[{"type":"text","id":"t","name":"T","elements":[{"type":"text","id":"e","name":"n","startTime":0,"duration":20000000,"params":{"content":"Hi","fontSize":40,"color":"#ffffff","x":0,"y":0}}]}]}}],"currentSceneId":"s","settings":{"canvasSize":{"width":160,"height":90},"background":{"type":"color","color":"#3366cc"}}}
JSON
}
cfg='{"width":160,"height":90,"fps":{"numerator":30,"denominator":1},"format":"mp4","quality":"low"}'

# The encoder (ffmpeg reading raw frames on its standard input) is given its first 150 frames,
# then held until the test lets it go: the export stays in flight, its partial file open, for as
# long as the second process takes to start on a busy machine. Every other ffmpeg run is as is.
real_ffmpeg="$(command -v ffmpeg)"
held="$work/encoder-held" go="$work/encoder-go"
cat > "$work/ffmpeg" <<SH
#!/bin/sh
case " \$* " in
  *" rawvideo "*) ;;
  *) exec "$real_ffmpeg" "\$@" ;;
esac
{
  dd iflag=fullblock bs=$((160 * 90 * 4)) count=150 2>/dev/null
  : > "$held"
  n=0
  while [ ! -e "$go" ] && [ \$n -lt 6000 ]; do sleep 0.05; n=\$((n + 1)); done
  exec cat
} | "$real_ffmpeg" "\$@"
SH
chmod +x "$work/ffmpeg"
export FFMPEG_PATH="$work/ffmpeg"

# Waits until the encoder is held with the export's partial file in the work folder.
await_held() {
  n=0
  while [ ! -e "$held" ] || [ -z "$(find "$work" -maxdepth 1 -name '*.partial.*' 2>/dev/null)" ]; do
    n=$((n + 1))
    [ "$n" -lt 6000 ] || { echo "trial $trial: the encoder was never reached"; return 1; }
    sleep 0.05
  done
}
release() { : > "$go"; }
hold_again() { rm -f "$held" "$go"; }
second_start() {  # lists the queue from a second process while the first exports
  echo '{}' | "$cli" invoke list_render_queue > "$work/second.txt" 2> "$work/second.err"
}
frames_of() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}

trial=1
while [ "$trial" -le "$trials" ]; do
  # 1. A direct export.
  rm -f "$work/direct.mp4"
  hold_again
  cat > "$work/direct.json" <<JSON
[
  {"cmd": "export_start", "args": {"args": {"project": $(project direct), "config": $cfg, "outputPath": "$work/direct.mp4"}}, "as": "ex"},
  {"repeat": {"cmd": "export_poll", "args": {"jobId": "\${ex.jobId}"}}, "until": {"status": ["complete", "error", "cancelled"]}, "everyMs": 50, "timeoutMs": 240000}
]
JSON
  "$cli" invoke --script "$work/direct.json" > "$work/direct.txt" 2> "$work/direct.err" &
  first=$!
  await_held
  second_start
  [ -n "$(find "$work" -maxdepth 1 -name '*.partial.*')" ] || { echo "trial $trial: the second start removed the partial"; exit 1; }
  release
  wait "$first"
  if ! grep -q '"status":"complete","progress":1.0,"frameIndex":'$frames',"frameTotal":'$frames',' "$work/direct.txt"; then
    echo "trial $trial, direct export: $(tail -n 1 "$work/direct.txt")"
    exit 1
  fi
  [ "$(frames_of "$work/direct.mp4")" = "$frames" ] || { echo "trial $trial: direct export not whole"; exit 1; }

  # 2. A queued job: the second process sees it running, does not run it, and changes nothing.
  rm -f "$work/queued.mp4"
  hold_again
  cat > "$work/queued.json" <<JSON
[
  {"cmd": "clear_completed", "args": {}},
  {"cmd": "enqueue_export", "args": {"args": {"jobs": [{"project": $(project queued), "config": $cfg, "outputPath": "$work/queued.mp4"}]}}, "as": "q"},
  {"waitEvent": "render-queue:update", "match": {"id": "\${q.0}", "status": "done"}, "timeoutMs": 240000},
  {"waitEvent": "render-queue:update", "match": {"id": "\${q.0}", "status": "done"}, "timeoutMs": 60000}
]
JSON
  "$cli" invoke --script "$work/queued.json" > "$work/queued.txt" 2> "$work/queued.err" &
  first=$!
  await_held
  second_start
  grep -q '"status":"running"' "$work/second.txt" ||
    { echo "trial $trial: the second start did not see the job running: $(cat "$work/second.txt" "$work/second.err")"; exit 1; }
  # The first process runs its job until the encoder is let go: a change now is a fault.
  if echo '{}' | "$cli" invoke clear_completed > "$work/refused.txt" 2> "$work/refused.err"; then
    echo "trial $trial: a second process changed a queue the first one runs"
    exit 1
  fi
  grep -q "the render queue is run by another running instance of the program (process $first)" "$work/refused.err" ||
    { echo "trial $trial: refused without saying why: $(cat "$work/refused.err")"; exit 1; }
  release
  wait "$first"
  done_line="$(grep '^waited: render-queue:update .*"status":"done".*"finishedAt":[0-9]' "$work/queued.txt" || true)"
  if [ -z "$done_line" ]; then
    echo "trial $trial, queued job: $(tail -n 3 "$work/queued.txt")"
    exit 1
  fi
  echo "$done_line" | grep -q '"frameIndex":'$frames',"frameTotal":'$frames',"bytesWritten":'"$(stat -c %s "$work/queued.mp4")"',' ||
    { echo "trial $trial: queued job's last report: $done_line"; exit 1; }
  [ "$(frames_of "$work/queued.mp4")" = "$frames" ] || { echo "trial $trial: queued export not whole"; exit 1; }
  if ls "$work" | grep -q partial; then echo "trial $trial: a partial file was left"; exit 1; fi
  echo "trial $trial: direct and queued exports whole"
  trial=$((trial + 1))
done
echo ok
