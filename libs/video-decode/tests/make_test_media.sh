#!/bin/sh
# Generates the small media files that the media tests read, from lavfi sources.
# Usage: make_test_media.sh OUTDIR. Without ffmpeg: fails under CI=true, skips (77) otherwise.
set -eu
out="$1"
if ! command -v ffmpeg >/dev/null 2>&1; then
  echo "ffmpeg not found" >&2
  if [ "${CI:-}" = "true" ]; then exit 1; fi
  exit 77
fi
mkdir -p "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# Frame-exact: every pixel of frame n is (n, 0, 255 - n).
ff -f lavfi -i "nullsrc=s=32x16:r=30:d=3,format=gbrp,geq=r='N':g='0':b='255-N'" -c:v ffv1 "$out/frames30.nut"
ff -f lavfi -i "nullsrc=s=32x16:r=30000/1001:d=3,format=gbrp,geq=r='N':g='0':b='255-N'" -c:v ffv1 "$out/frames2997.nut"
# The same picture stored 64x32 and shown turned by a quarter.
ff -f lavfi -i "testsrc2=s=64x32:r=10:d=1" -c:v mpeg4 -q:v 2 "$out/plain.mp4"
ff -i "$out/plain.mp4" -c copy -metadata:s:v:0 rotate=90 "$out/rotated.mp4"
# Mono tone (0.5 s at 48 kHz) in the codecs users bring.
for f in flac ogg mp3 opus; do
  case $f in
    ogg) codec="-c:a libvorbis" ;;
    opus) codec="-c:a libopus" ;;
    *) codec="" ;;
  esac
  ff -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.5" $codec "$out/tone.$f"
done
ff -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.5" -c:a aac "$out/tone.m4a"
# A one-second stereo clip with AAC sound and a 32x16 picture.
ff -f lavfi -i "testsrc2=s=32x16:r=30:d=1" -f lavfi -i "sine=frequency=300:sample_rate=44100:duration=1" \
  -f lavfi -i "sine=frequency=500:sample_rate=44100:duration=1" \
  -filter_complex "[1:a][2:a]amerge=inputs=2[a]" -map 0:v -map "[a]" -c:v mpeg4 -c:a aac -shortest "$out/av.mp4"
# A shaky, noisy second (the picture jumps a few pixels every frame) with sound, for the repairs.
ff -f lavfi -i "testsrc2=s=96x54:r=30:d=1,crop=64:36:'16+8*sin(n*2)':'9+4*cos(n*3)',noise=alls=30:allf=t" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest \
  "$out/shaky.mp4"
# Two seconds of noise as FLAC, for damage in the middle.
ff -f lavfi -i "anoisesrc=d=2:c=pink:r=44100:a=0.5:seed=7" -c:a flac "$out/noise.flac"
printf 'this is not a video\n' > "$out/notes.mp4"
echo "test media in $out"
