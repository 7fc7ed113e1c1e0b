#!/bin/sh
# A second start beside work in flight: while one process exports (directly, then through the
# render queue), another process over the same user data lists the render queue. The export
# goes on to a whole file; the second process neither removes its partial nor runs its job, and
# refuses to change a queue the first one runs.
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

# Waits until ffmpeg is writing a partial file in the work folder (the export is in flight and
# its encoder has the file open).
await_partial() {
  n=0
  while [ -z "$(find "$work" -maxdepth 1 -name '*.partial.*' -size +0 2>/dev/null)" ]; do
    n=$((n + 1))
    [ "$n" -lt 600 ] || { echo "no partial file appeared"; return 1; }
    sleep 0.05
  done
}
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
  cat > "$work/direct.json" <<JSON
[
  {"cmd": "export_start", "args": {"args": {"project": $(project direct), "config": $cfg, "outputPath": "$work/direct.mp4"}}, "as": "ex"},
  {"repeat": {"cmd": "export_poll", "args": {"jobId": "\${ex.jobId}"}}, "until": {"status": ["complete", "error", "cancelled"]}, "everyMs": 50, "timeoutMs": 240000}
]
JSON
  "$cli" invoke --script "$work/direct.json" > "$work/direct.txt" 2> "$work/direct.err" &
  first=$!
  await_partial
  second_start
  wait "$first"
  if ! grep -q '"status":"complete","progress":1.0,"frameIndex":'$frames',"frameTotal":'$frames',' "$work/direct.txt"; then
    echo "trial $trial, direct export: $(tail -n 1 "$work/direct.txt")"
    exit 1
  fi
  [ "$(frames_of "$work/direct.mp4")" = "$frames" ]

  # 2. A queued job: the second process sees it running, does not run it, and changes nothing.
  rm -f "$work/queued.mp4"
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
  await_partial
  second_start
  grep -q '"status":"running"' "$work/second.txt"
  if echo '{}' | "$cli" invoke clear_completed > "$work/refused.txt" 2> "$work/refused.err"; then
    # On a loaded machine the first process may have finished its job and ended in between; the
    # queue is then nobody's and may be changed. While it still runs, the change is a fault.
    # (An ended child not yet waited for is a zombie: it runs nothing.)
    if [ -r "/proc/$first/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$first/status"; then
      echo "trial $trial: a second process changed a queue the first one runs"
      exit 1
    fi
  else
    grep -q "the render queue is run by another running instance of the program (process $first)" "$work/refused.err"
  fi
  wait "$first"
  done_line="$(grep '^waited: render-queue:update .*"status":"done".*"finishedAt":[0-9]' "$work/queued.txt" || true)"
  if [ -z "$done_line" ]; then
    echo "trial $trial, queued job: $(tail -n 3 "$work/queued.txt")"
    exit 1
  fi
  echo "$done_line" | grep -q '"frameIndex":'$frames',"frameTotal":'$frames',"bytesWritten":'"$(stat -c %s "$work/queued.mp4")"','
  [ "$(frames_of "$work/queued.mp4")" = "$frames" ]
  ! ls "$work" | grep -q partial
  echo "trial $trial: direct and queued exports whole"
  trial=$((trial + 1))
done
echo ok
