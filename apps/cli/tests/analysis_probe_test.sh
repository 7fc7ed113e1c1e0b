#!/bin/sh
# The frame and sound analysis commands through the probe, with a private HOME: inline frames,
# generated files, a script, and the raw audio preview block written with --out.
# Usage: analysis_probe_test.sh VORNELO_CLI
set -eu
cli="$1"
command -v ffmpeg >/dev/null 2>&1 || exit 77
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i color=c=0x00FF00:s=64x36:r=10:d=1 -c:v mpeg4 -q:v 2 "$work/green.mp4"
noise="anoisesrc=d=0.5:r=16000:a=0.8:seed=3"
ff -f lavfi -i "$noise" -af "adelay=delays=1000:all=1,apad=whole_dur=5" "$work/a.wav"
ff -f lavfi -i "$noise" -af "adelay=delays=2000:all=1,apad=whole_dur=5" "$work/b.wav"
ff -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "$work/tone.wav"
# A 4 x 3 frame with detail in its middle row.
frame='{"rgba":[9,9,9,255,9,9,9,255,9,9,9,255,9,9,9,255, 9,9,9,255,250,250,250,255,0,0,0,255,9,9,9,255, 9,9,9,255,9,9,9,255,9,9,9,255,9,9,9,255],"width":4,"height":3,"seconds":0}'
project='{"metadata":{"id":"p","name":"P","duration":0,"createdAt":"","updatedAt":""},"scenes":[{"id":"s","name":"S","isMain":true,"createdAt":"","updatedAt":"","bookmarks":[],"tracks":{"overlay":[],"main":{"type":"video","id":"m","name":"Main","elements":[]},"audio":[{"type":"audio","id":"t","name":"A","muted":false,"elements":[{"type":"audio","id":"e","name":"tone","startTime":0,"duration":2000000,"sourceType":"upload","mediaId":"tone"}]}]}}],"currentSceneId":"s","settings":{"fps":{"numerator":30,"denominator":1},"canvasSize":{"width":64,"height":36},"background":{"type":"color","color":"#000000"}},"version":1}'
cat > "$work/script.json" <<JSON
[
  {"cmd": "cv_infer_subject_crop", "args": {"args": {"frames": [$frame], "targetAspect": "1:1"}}},
  {"cmd": "cv_detect_background", "args": {"args": {"mediaPath": "$work/green.mp4", "seconds": 0.5}}},
  {"cmd": "multicam_sync_offsets", "args": {"args": {"mediaPaths": ["$work/a.wav", "$work/b.wav"]}}},
  {"cmd": "audio_preview_frame", "args": {"args": {"project": $project, "mediaPaths": {"tone": "$work/tone.wav"}, "mediaTimeTicks": 500000}}, "out": "$work/script-block.bin"}
]
JSON
"$cli" invoke --script "$work/script.json" > "$work/out.txt"
cat "$work/out.txt"
grep -qx '{"x":0.05340000000000006,"y":0.12133333333333335,"w":0.5039999999999999,"h":0.5039999999999999}' "$work/out.txt"
grep -qx '{"color":"#00FF00","tolerance":0.3,"method":"green_screen"}' "$work/out.txt"
grep -qx '{"offsetsSeconds":\[0.0,1.0\]}' "$work/out.txt"
[ "$(wc -c < "$work/script-block.bin")" -eq 8224 ]
echo "{\"args\":{\"project\":$project,\"mediaPaths\":{\"tone\":\"$work/tone.wav\"},\"mediaTimeTicks\":500000,\"frameSamples\":100}}" |
  "$cli" invoke audio_preview_frame --out "$work/block.bin"
[ "$(wc -c < "$work/block.bin")" -eq 832 ]
[ "$(od -An -tx1 -N8 "$work/block.bin" | tr -d ' \n')" = "44ac000002000000" ]
echo '{"args":{"rgba":[0,200,0,255],"width":1,"height":1}}' | "$cli" invoke cv_detect_background | grep -qx '{"color":"#00FF00","tolerance":0.3,"method":"green_screen"}'
if echo '{"args":{"mediaPath":"'"$work"'/none.mp4"}}' | "$cli" invoke cv_detect_background 2> "$work/err.txt"; then exit 1; fi
grep -q "none.mp4" "$work/err.txt"
echo ok
