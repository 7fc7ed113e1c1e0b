#!/bin/sh
# Playback in the window: the window test's heavy-playback session on bench/playback's
# composition (a 1080p clip under the strongest gaussian blur, a title, a logo and a dissolve at
# 30 fps), played for SECONDS (8 by default) on CORES (0-3 by default: four cores), printing the
# distinct frames drawn a second, the sizes they were drawn at and the first frame's time after
# render_init. Mesa's shader cache is off, so the first frame compiles what it needs.
# Run: bench/playback/window_playback.sh [build dir] (needs xvfb-run and ffmpeg).
set -eu
build=${1:-build}
seconds=${SECONDS_TO_PLAY:-8}
cores=${CORES:-0-3}
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
VORNELO_PLAYBACK_MEASURE=$seconds MESA_SHADER_CACHE_DISABLE=true \
  taskset -c "$cores" "$build/apps/desktop/desktop-e2e-tests" \
  --gtest_filter='EndToEnd.PlaybackOfAHeavyCompositionDrawsSmallerAndSaysSo' | grep '^playback:'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
