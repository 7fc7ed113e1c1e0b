#!/bin/sh
# Exports through the script steps of the invoke verb, on the real frame renderer: a lossless
# export whose frames equal the preview's frames at the same ticks byte for byte, the default
# mp4 close to them (PSNR above 30 dB), and a longer export cancelled after five frames.
# Usage: export_script_test.sh VORNELO_CLI
set -eu
cli="$1"
command -v ffmpeg >/dev/null 2>&1 || exit 77
command -v python3 >/dev/null 2>&1 || exit 77
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" TMPDIR="$work"
mkdir -p "$HOME"
project() {  # duration in ticks
  cat <<JSON
{"metadata":{"id":"p","name":"P","duration":$1},"scenes":[{"id":"s","name":"S","tracks":{"main":{"type":"video","id":"m","name":"M","elements":[]},"overlay":[{"type":"text","id":"t","name":"T","elements":[{"type":"text","id":"e","name":"n","startTime":66666,"duration":100000,"params":{"content":"Hi","fontSize":40,"color":"#ffffff","x":0,"y":0}}]}]}}],"currentSceneId":"s","settings":{"canvasSize":{"width":160,"height":90},"background":{"type":"color","color":"#3366cc"}}}
JSON
}
short="$(project 200000)"
long="$(project 20000000)"
cfg='{"width":160,"height":90,"fps":{"numerator":30,"denominator":1},"format":"mov","quality":"high","videoCodec":"png"}'
mp4cfg='{"width":160,"height":90,"fps":{"numerator":30,"denominator":1},"format":"mp4","quality":"very_high"}'
cat > "$work/script.json" <<JSON
[
  {"cmd": "export_start", "args": {"args": {"project": $short, "config": $cfg, "outputPath": "$work/out.mov"}}, "as": "ex"},
  {"repeat": {"cmd": "export_poll", "args": {"jobId": "\${ex.jobId}"}}, "until": {"status": ["complete", "error", "cancelled"]}, "everyMs": 50, "timeoutMs": 60000},
  {"cmd": "export_start", "args": {"args": {"project": $short, "config": $mp4cfg, "outputPath": "$work/out.mp4"}}, "as": "mp"},
  {"repeat": {"cmd": "export_poll", "args": {"jobId": "\${mp.jobId}"}}, "until": {"status": ["complete", "error", "cancelled"]}, "everyMs": 50, "timeoutMs": 60000},
  {"cmd": "render_init", "args": {}},
  {"cmd": "render_frame", "args": {"args": {"mediaTimeTicks": 0, "project": $short, "mediaPaths": {}}}, "out": "$work/f0.bin"},
  {"cmd": "render_frame", "args": {"args": {"mediaTimeTicks": 33334, "project": $short, "mediaPaths": {}}}, "out": "$work/f1.bin"},
  {"cmd": "render_frame", "args": {"args": {"mediaTimeTicks": 66667, "project": $short, "mediaPaths": {}}}, "out": "$work/f2.bin"},
  {"cmd": "render_frame", "args": {"args": {"mediaTimeTicks": 100000, "project": $short, "mediaPaths": {}}}, "out": "$work/f3.bin"},
  {"cmd": "render_frame", "args": {"args": {"mediaTimeTicks": 133334, "project": $short, "mediaPaths": {}}}, "out": "$work/f4.bin"},
  {"cmd": "render_frame", "args": {"args": {"mediaTimeTicks": 166667, "project": $short, "mediaPaths": {}}}, "out": "$work/f5.bin"},
  {"cmd": "export_start", "args": {"args": {"project": $long, "config": $cfg, "outputPath": "$work/long.mov"}}, "as": "lg"},
  {"repeat": {"cmd": "export_poll", "args": {"jobId": "\${lg.jobId}"}}, "until": {"frameIndex": {"atLeast": 5}}, "everyMs": 20, "timeoutMs": 60000},
  {"cmd": "export_cancel", "args": {"jobId": "\${lg.jobId}"}},
  {"repeat": {"cmd": "export_poll", "args": {"jobId": "\${lg.jobId}"}}, "until": {"status": ["complete", "error", "cancelled"]}, "everyMs": 20, "timeoutMs": 60000}
]
JSON
"$cli" invoke --script "$work/script.json" > "$work/out.txt"
cat "$work/out.txt"
grep -q '"status":"complete","progress":1.0,"frameIndex":6,"frameTotal":6,"outputPath":"'"$work"'/out.mov","bytesWritten":' "$work/out.txt"
grep -q '"status":"complete","progress":1.0,"frameIndex":6,"frameTotal":6,"outputPath":"'"$work"'/out.mp4"' "$work/out.txt"
grep -q '^{"jobId":"export-p-[0-9]*-2","status":"cancelled"' "$work/out.txt" || grep -q '"status":"cancelled"' "$work/out.txt"
[ ! -e "$work/long.mov" ]
ls "$work" | grep -v partial >/dev/null
! ls "$work" | grep -q partial
ffmpeg -v error -i "$work/out.mov" -f rawvideo -pix_fmt rgba "$work/mov.rgba"
ffmpeg -v error -i "$work/out.mp4" -f rawvideo -pix_fmt rgba "$work/mp4.rgba"
python3 - "$work" <<'PY'
import math, sys
w = sys.argv[1]
size = 160 * 90 * 4
mov = open(w + "/mov.rgba", "rb").read()
mp4 = open(w + "/mp4.rgba", "rb").read()
assert len(mov) == 6 * size, len(mov)
assert len(mp4) == 6 * size, len(mp4)
for i in range(6):
    f = open("%s/f%d.bin" % (w, i), "rb").read()
    assert len(f) == 8 + size, (i, len(f))
    preview = f[8:]
    assert mov[i * size:(i + 1) * size] == preview, "frame %d differs from the preview" % i
    a = mp4[i * size:(i + 1) * size]
    se = sum((a[k] - preview[k]) ** 2 for k in range(0, size) if k % 4 != 3)
    mse = se / (size * 3 / 4)
    psnr = 99 if mse == 0 else 10 * math.log10(255 * 255 / mse)
    assert psnr > 30, "frame %d: PSNR %.1f" % (i, psnr)
    print("frame %d: equal, mp4 PSNR %.1f dB" % (i, psnr))
# The text shows from its start (frame 2 on): the frames are not all alike.
assert mov[0:size] != mov[2 * size:3 * size]
PY
# The export functions of the eval verb.
[ "$(echo '{"text":"#FF000080"}' | "$cli" eval parse_background_color)" = '[255,0,0,128]' ]
[ "$(echo '{"config":{"width":4097,"height":2304,"fps":{"numerator":30,"denominator":1},"format":"mp4","quality":"high"}}' | "$cli" eval validate_export_codecs)" = '"resolution 4097×2304 exceeds the libx264 ceiling of 4096×2304"' ]
[ "$(echo '{"config":{"width":1920,"height":1080,"fps":{"numerator":30,"denominator":1},"format":"mp4","quality":"high"},"outputPath":"OUT"}' | "$cli" eval build_ffmpeg_args)" = '["ffmpeg","-hide_banner","-loglevel","error","-y","-f","rawvideo","-pix_fmt","yuv420p","-color_range","tv","-colorspace","bt709","-color_primaries","bt709","-color_trc","bt709","-s","1920x1080","-r","30","-i","pipe:0","-c:v","libx264","-pix_fmt","yuv420p","-b:v","6000000","OUT"]' ]
[ "$(echo '{"config":{"width":1,"height":1,"fps":{"numerator":30,"denominator":1},"format":"webm","quality":"high"}}' | "$cli" eval resolve_video_codec)" = '"libvpx-vp9"' ]
[ "$(echo '{"videoPath":"v.mp4","wavPath":"a.wav","outputPath":"o.mp4","audioCodec":"aac"}' | "$cli" eval build_audio_mux_args)" = '["ffmpeg","-hide_banner","-loglevel","error","-y","-i","v.mp4","-i","a.wav","-c:v","copy","-c:a","aac","-shortest","o.mp4"]' ]
[ "$(printf '{"project":%s,"sceneId":"s","numerator":30,"denominator":1}' "$short" | "$cli" eval export_frame_times)" = '[0,33334,66667,100000,133334,166667]' ]
[ "$(printf '{"project":%s,"sceneId":"x","numerator":0,"denominator":1}' "$short" | "$cli" eval export_frame_times 2>&1)" = 'scene not found: x' ]
echo '{"outputPath":"/home/u/out.final.mp4","config":{"width":1,"height":1,"fps":{"numerator":30,"denominator":1},"format":"mp4","quality":"high","exportWithAudio":true,"audioWavPath":"a.wav"}}' | "$cli" eval export_temp_video_path | grep -q "^\"$work/vornelo-export-video-[0-9]*-out.final.mp4\"$"
echo ok
