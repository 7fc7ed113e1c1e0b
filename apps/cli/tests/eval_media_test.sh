#!/bin/sh
# vornelo-cli eval on the generated media: single calls and a script whose steps share the
# decoder pool. Usage: eval_media_test.sh CLI MEDIA_DIR
set -u
cli="$1"
media="$2"
[ -f "$media/frames30.nut" ] || { echo "test media not generated"; exit 77; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: expected [$2], got [$3]"
    fail=1
  fi
}

out="$(echo "{\"path\":\"$media/frames30.nut\",\"seconds\":0.5}" | "$cli" eval read_video_frame_at --out "$tmp/f.rgba")"
check "frame answer" '{"width":32,"height":16}' "$out"
check "frame bytes" "2048" "$(wc -c < "$tmp/f.rgba" | tr -d ' ')"
check "frame pixel" "15 0 240 255" "$(od -An -tu1 -N4 "$tmp/f.rgba" | tr -s ' ' | sed 's/^ //')"

out="$(echo "{\"path\":\"$media/tone.flac\"}" | "$cli" eval decode_audio --out "$tmp/a.f32")"
check "audio answer" '{"sampleRate":48000.0,"sampleCount":24000,"durationSecs":0.5}' "$out"
check "audio bytes" "96000" "$(wc -c < "$tmp/a.f32" | tr -d ' ')"

err="$(echo '{"path":"/nonexistent.mp4","seconds":0}' | "$cli" eval read_video_frame_at 2>&1 >/dev/null)"
status=$?
check "error text" "video file not found: /nonexistent.mp4" "$err"
echo '{"text":"a \"b"}' | "$cli" eval split_command_words >/dev/null 2>&1
check "error status" "1" "$?"

cat > "$tmp/script.json" <<JSON
[{"fn":"open_video_source","args":{"path":"$media/frames30.nut"}},
 {"fn":"read_video_frame_at","args":{"path":"$media/frames30.nut","seconds":0}},
 {"fn":"read_video_frame_at","args":{"path":"$media/frames30.nut","seconds":0.1},"out":"$tmp/g.rgba"},
 {"fn":"split_command_words","args":{"text":"ffmpeg -i 'my clip.mp4' > log"}},
 {"fn":"parse_frame_rate","args":{"text":"0/0"}},
 {"fn":"compute_waveform","args":{"samples":[-0.5,0.25],"n":2,"sampleRate":48000,"buckets":4}},
 {"fn":"run_ffmpeg_command","args":{"args":["-f","lavfi","-i","sine=d=30","-f","null","-"],"cancelAfterMs":0}},
 {"fn":"read_video_frame_at","args":{"path":"$media/frames30.nut","seconds":-1}}]
JSON
want='{"width":32,"height":16,"fps":30.0,"duration":2.966667}
{"width":32,"height":16}
{"width":32,"height":16}
["ffmpeg","-i","my clip.mp4",">","log"]
null
{"peaks":[0.0,0.5,0.0,0.25],"sampleCount":2,"bucketCount":4,"sampleRate":48000}
error: cancelled
error: invalid seek time: -1'
check "script" "$want" "$("$cli" eval --script "$tmp/script.json")"
check "script frame pixel" "3 0 252 255" "$(od -An -tu1 -N4 "$tmp/g.rgba" | tr -s ' ' | sed 's/^ //')"

out="$(echo '{"payload":{"command":"ffmpeg -hide_banner -loglevel error -f lavfi -i sine=d=0.1 -f null -"}}' | "$cli" invoke execute_ffmpeg 2>/dev/null)"
check "invoke execute_ffmpeg" '{"success":true,"stdout":"","stderr":"","exit_code":0}' "$out"
exit $fail
