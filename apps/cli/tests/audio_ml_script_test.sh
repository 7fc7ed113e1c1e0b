#!/bin/sh
# The audio job commands through the probe: a voice change and a stem mix with real ffmpeg, the
# mix's arguments through a recording ffmpeg, a separation without and with the stand-in model
# package (then from its cache), and a slow separation cancelled from a script.
# Usage: audio_ml_script_test.sh VORNELO_CLI STAND_IN_DIR
set -eu
cli="$1"
stand_in="$2"
command -v ffmpeg >/dev/null 2>&1 || exit 77
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$work/stems"
fail() { echo "FAIL: $*" >&2; exit 1; }
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 "$work/v.wav"

out="$(echo '{"audioPath":"'"$work"'/v.wav","request":{"preset":" Deep "}}' | "$cli" invoke apply_voice_changer)"
echo "$out"
case "$out" in
  '{"outputPath":"'"$work"'/v-vc-vc-'*'.wav","filter":"rubberband=pitch=0.707107:formant=preserved,bass=g=0.60:f=120,treble=g=-1.60:f=6000"}') ;;
  *) fail "voice changer answer" ;;
esac
[ -s "$(echo "$out" | sed 's/^{"outputPath":"\([^"]*\)".*/\1/')" ] || fail "no voice file"

cp "$work/v.wav" "$work/stems/vocals.wav"
cp "$work/v.wav" "$work/stems/bass.wav"
out="$(echo '{"stemsDir":"'"$work"'/stems","gains":{"vocals":0.5}}' | "$cli" invoke set_stem_mix)"
echo "$out"
case "$out" in '{"outputPath":"'"$work"'/stems/remix-mix-'*'.wav"}') ;; *) fail "mix answer" ;; esac

cat > "$work/ffmpeg" <<SH
#!/bin/sh
printf '%s\n' "\$@" > "$work/args.txt"
SH
chmod +x "$work/ffmpeg"
echo '{"stemsDir":"'"$work"'/stems","gains":{"vocals":0.5}}' | FFMPEG_PATH="$work/ffmpeg" "$cli" invoke set_stem_mix >/dev/null
grep -qx '\[0:a\]volume=0.5000\[s0\];\[1:a\]volume=1.0000\[s1\];\[s0\]\[s1\]amix=inputs=2:normalize=0\[mix\]' "$work/args.txt" \
  || fail "mix graph"

if echo '{"audioPath":"'"$work"'/v.wav"}' | PYTHONPATH= "$cli" invoke separate_stems 2>"$work/err.txt"; then fail "separated without a model"; fi
grep -qx 'stem separation unavailable (model not installed): install the demucs Python package into the sidecar environment to separate stems with htdemucs' "$work/err.txt" \
  || { cat "$work/err.txt"; fail "not-installed text"; }

export PYTHONPATH="$stand_in"
first="$(echo '{"audioPath":"'"$work"'/v.wav"}' | "$cli" invoke separate_stems)"
echo "$first"
case "$first" in '{"ok":true,"source":"demucs","model":"htdemucs","cacheKey":"'*'","stemsDir":"'*'","stems":{"bass":'*'},"sampleRate":44100,"stub":false,"cached":false,"error":null,"detail":null}') ;; *) fail "manifest" ;; esac
second="$(echo '{"audioPath":"'"$work"'/v.wav"}' | "$cli" invoke separate_stems)"
case "$second" in *'"cached":true'*) ;; *) fail "not cached" ;; esac

# A slow separation started without waiting, cancelled with the id of its first progress event.
cp "$work/v.wav" "$work/slow.wav"
cat > "$work/script.json" <<JSON
[
  {"cmd": "separate_stems", "args": {"audioPath": "$work/slow.wav"}, "wait": false, "as": "job"},
  {"waitEvent": "audio_ml:progress", "as": "p", "timeoutMs": 30000},
  {"cmd": "cancel_audio_ml_job", "args": {"jobId": "\${p.jobId}"}},
  {"await": "job", "timeoutMs": 10000},
  {"cmd": "cancel_audio_ml_job", "args": {"jobId": "\${p.jobId}"}}
]
JSON
STANDIN_DEMUCS_SLEEP=30 "$cli" invoke --script "$work/script.json" --events > "$work/out.txt"
cat "$work/out.txt"
grep -v '^event: ' "$work/out.txt" > "$work/lines.txt"
sed -n 2p "$work/lines.txt" | grep -qx 'true' || fail "cancel answer"
sed -n 3p "$work/lines.txt" | grep -qx 'error: cancelled' || fail "await answer"
sed -n 4p "$work/lines.txt" | grep -qx 'false' || fail "second cancel"
grep -q '^event: audio_ml:error {"error":"cancelled","jobId":"stems-[0-9]*","kind":"separate_stems"}$' "$work/out.txt" || fail "error event"
if pgrep -f "[s]tems.py separate --input $work/slow.wav" >/dev/null; then fail "sidecar left running"; fi
echo ok
