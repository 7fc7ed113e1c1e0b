#!/bin/sh
# The render queue through the script steps of the invoke verb: a queued job seen done through
# its events, then a job still running when the first run's script ends, queued again at the
# next start over the same home and run to done there; a damaged store kept aside.
# Usage: render_queue_script_test.sh VORNELO_CLI
set -eu
cli="$1"
command -v ffmpeg >/dev/null 2>&1 || exit 77
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" TMPDIR="$work"
mkdir -p "$HOME"
store="$XDG_DATA_HOME/com.vornelo.desktop/render-queue.json"
project() {  # id, duration in ticks
  cat <<JSON
{"metadata":{"id":"$1","name":"P","duration":$2},"scenes":[{"id":"s","name":"S","tracks":{"main":{"type":"video","id":"m","name":"M","elements":[]},"overlay":[{"type":"text","id":"t","name":"T","elements":[{"type":"text","id":"e","name":"n","startTime":0,"duration":$2,"params":{"content":"Hi","fontSize":40,"color":"#ffffff","x":0,"y":0}}]}]}}],"currentSceneId":"s","settings":{"canvasSize":{"width":160,"height":90},"background":{"type":"color","color":"#3366cc"}}}
JSON
}
cfg='{"width":160,"height":90,"fps":{"numerator":30,"denominator":1},"format":"mp4","quality":"low"}'

# 1. One short job, seen from the first event to done.
cat > "$work/one.json" <<JSON
[
  {"cmd": "enqueue_export", "args": {"args": {"jobs": [{"project": $(project short 200000), "config": $cfg, "outputPath": "$work/short.mp4", "label": "Short"}]}}, "as": "q"},
  {"waitEvent": "render-queue:update", "match": {"id": "\${q.0}", "status": "done"}, "timeoutMs": 60000},
  {"waitEvent": "render-queue:update", "match": {"id": "\${q.0}", "status": "done"}, "timeoutMs": 60000},
  {"cmd": "list_render_queue", "args": {}},
  {"sleepMs": 500}
]
JSON
"$cli" invoke --script "$work/one.json" --events > "$work/one.txt"
cat "$work/one.txt"
grep -q '^\["render-short-[0-9]*-0"\]$' "$work/one.txt"
grep -q '^event: render-queue:update {"id":"render-short-[0-9]*-0","label":"Short",.*"status":"running","progress":0.0,"frameIndex":0,"frameTotal":0,' "$work/one.txt"
# The Done report, then the runner's final record with its finishing time.
grep -q '^waited: render-queue:update {.*"status":"done","progress":1.0,"frameIndex":6,"frameTotal":6,"bytesWritten":'"$(stat -c %s "$work/short.mp4")"',.*"finishedAt":null}$' "$work/one.txt"
grep -q '^waited: render-queue:update {.*"status":"done","progress":1.0,"frameIndex":6,"frameTotal":6,"bytesWritten":'"$(stat -c %s "$work/short.mp4")"',.*"finishedAt":[0-9]*}$' "$work/one.txt"
# start, Started, six frames, Done, the runner's record.
[ "$(grep -c '^event: render-queue:update ' "$work/one.txt")" -eq 10 ]
[ "$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=codec_name,nb_read_frames -of csv=p=0 "$work/short.mp4")" = "h264,6" ]

# 2. A long job abandoned when the script ends, resumed by the next run over the same home.
cat > "$work/first.json" <<JSON
[
  {"cmd": "clear_completed", "args": {}},
  {"cmd": "enqueue_export", "args": {"args": {"jobs": [{"project": $(project long 8000000), "config": $cfg, "outputPath": "$work/long.mp4"}]}}, "as": "q"},
  {"waitEvent": "render-queue:update", "match": {"id": "\${q.0}", "frameIndex": 3}, "timeoutMs": 60000}
]
JSON
"$cli" invoke --script "$work/first.json" > "$work/first.txt"
cat "$work/first.txt"
id="$(sed -n 's/^\["\(render-long-[0-9]*-0\)"\]$/\1/p' "$work/first.txt")"
[ -n "$id" ]
grep -q '"status": "running"' "$store"
[ ! -e "$work/long.mp4" ]
cat > "$work/second.json" <<JSON
[
  {"waitEvent": "render-queue:update", "match": {"id": "$id"}, "timeoutMs": 60000},
  {"waitEvent": "render-queue:update", "match": {"id": "$id", "status": "done"}, "timeoutMs": 120000},
  {"waitEvent": "render-queue:update", "match": {"id": "$id", "status": "done"}, "timeoutMs": 60000}
]
JSON
"$cli" invoke --script "$work/second.json" > "$work/second.txt"
cat "$work/second.txt"
# Its first event there: running again from the start, with a new start time.
head -n 1 "$work/second.txt" | grep -q '^waited: render-queue:update {"id":"'"$id"'",.*"status":"running","progress":0.0,"frameIndex":0,.*"startedAt":[0-9]*,"finishedAt":null}$'
grep -q '^waited: render-queue:update {"id":"'"$id"'",.*"status":"done","progress":1.0,"frameIndex":240,"frameTotal":240,.*"finishedAt":[0-9]*}$' "$work/second.txt"
grep -q '"status": "done"' "$store"
[ "$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$work/long.mp4")" = "240" ]
! ls "$work" | grep -q partial

# 3. A damaged store is kept aside; the queue starts empty and works.
printf '{"version":1,"jobs":[{"id":' > "$store"
echo '[{"cmd": "list_render_queue", "args": {}}]' > "$work/list.json"
"$cli" invoke --script "$work/list.json" > "$work/list.txt" 2> "$work/list.err"
grep -qx '\[\]' "$work/list.txt"
grep -q "^\[render-queue\] $store could not be read; kept it as $store.bad-[0-9]*" "$work/list.err"
[ "$(cat "$store".bad-*)" = '{"version":1,"jobs":[{"id":' ]
# A second damaged store is kept beside the first, not over it.
printf '{"version":' > "$store"
"$cli" invoke --script "$work/list.json" > "$work/list.txt" 2> "$work/list.err"
[ "$(ls "$store".bad-* | wc -l)" -eq 2 ]
cat "$store".bad-* | grep -q '^{"version":1,"jobs":\[{"id":{"version":$' 
echo ok
