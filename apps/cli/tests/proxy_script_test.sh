#!/bin/sh
# A proxy made through a script of the invoke verb: start it, wait for its "proxy:done", resolve
# the source to the proxy for preview and to itself for export and once the source has changed.
# Usage: proxy_script_test.sh VORNELO_CLI
set -eu
cli="$1"
command -v ffmpeg >/dev/null 2>&1 || exit 77
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME"
clip="$work/clip.mp4"
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=320x240:r=25:d=1 \
  -c:v libx264 -preset ultrafast "$clip"
cat > "$work/script.json" <<JSON
[
  {"cmd": "generate_proxy", "args": {"sourcePath": "$clip"}, "as": "p"},
  {"waitEvent": "proxy:done", "match": {"jobId": "\${p.jobId}"}, "timeoutMs": 60000},
  {"cmd": "resolve_media_paths", "args": {"paths": ["$clip"], "mode": "preview"}},
  {"cmd": "resolve_media_paths", "args": {"paths": ["$clip"], "mode": "export"}},
  {"cmd": "cancel_proxy_job", "args": {"jobId": "\${nope.x}"}},
  {"sleepMs": 10},
  {"repeat": {"cmd": "toggle_proxies", "args": {"enabled": true}}, "until": {"x": [1]}, "everyMs": 20, "timeoutMs": 60}
]
JSON
"$cli" invoke --script "$work/script.json" --events > "$work/out.txt"
cat "$work/out.txt"
proxy="$(sed -n 's/^waited: proxy:done .*"proxyPath":"\([^"]*\)".*/\1/p' "$work/out.txt")"
[ -n "$proxy" ] && [ -s "$proxy" ]
grep -q '^{"jobId":"proxy-clip-' "$work/out.txt"
grep -q '^event: proxy:progress {"jobId":"proxy-clip-' "$work/out.txt"
grep -qx "{\"$clip\":\"$proxy\"}" "$work/out.txt"
grep -qx "{\"$clip\":\"$clip\"}" "$work/out.txt"
grep -qx 'error: unknown reference ${nope.x}' "$work/out.txt"
grep -qx 'error: timed out: true' "$work/out.txt"
[ "$(grep -vc '^event: ' "$work/out.txt")" -eq 6 ]
# A changed source is served itself.
touch -d '2001-01-01' "$clip"
echo "{\"paths\":[\"$clip\"],\"mode\":\"preview\"}" | "$cli" invoke resolve_media_paths > "$work/after.txt"
grep -qx "{\"$clip\":\"$clip\"}" "$work/after.txt"
# The naming and argument functions of the eval verb.
[ "$(echo '{"sourcePath":"/media/clip.mov","mtime":1700000000,"spec":null}' | "$cli" eval proxy_cache_key)" = '"c531fe7e2ae04cd0"' ]
[ "$(echo '{"dir":"/c","sourcePath":"/media/clip.mov","mtime":1700000000,"spec":{"longEdge":1280,"codec":"prores"}}' | "$cli" eval proxy_file_path)" = '"/c/clip.d3832d275bb1c325.mov"' ]
echo '{"input":"a","output":"b"}' | "$cli" eval build_proxy_ffmpeg_args | grep -q '"-nostats","b"]$'
echo ok
