#!/bin/sh
# vornelo-cli eval on the scene resolution functions: a script of calls whose answers are
# compared line by line, the mask pixels written to a file, and the error paths.
# Usage: eval_scene_test.sh CLI
set -u
cli="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: expected [$2], got [$3]"
    fail=1
  fi
}

P='{"metadata":{"id":"p","name":"P","duration":5},"scenes":[{"id":"s","name":"S","tracks":{"main":{"type":"video","id":"t","name":"T","elements":[{"type":"video","id":"A","name":"a","startTime":0,"duration":10000000,"mediaId":"m"},{"type":"video","id":"B","name":"b","startTime":8000000,"duration":12000000,"transitions":[{"type":"fade","duration":1}]}]},"overlay":[]}}],"currentSceneId":"s","settings":{"canvasSize":{"width":64,"height":32},"background":{"type":"color","color":"#102030"}}}'
# The same project with a media asset list.
PM="${P%\}},\"mediaAssets\":[{\"id\":\"m\",\"url\":\"http://x\"}]}"

cat > "$tmp/script.json" <<JSON
[{"fn":"resolve_scene_frame","args":{"project":$P,"sceneId":"s"}},
 {"fn":"resolve_scene_frame","args":{"project":$P,"sceneId":"x"}},
 {"fn":"resolve_transitions","args":{"project":$P,"sceneId":"s","elementId":"B","localTime":500000,"duration":12000000,"time":8500000}},
 {"fn":"resolve_transitions","args":{"project":$P,"sceneId":"s","elementId":"B","localTime":1500000,"duration":12000000,"time":9500000}},
 {"fn":"animated_param","args":{"animations":{"p":{"keys":[{"id":"a","time":0,"value":0},{"id":"b","time":100,"value":10}]}},"path":"p","time":25,"staticValue":3}},
 {"fn":"effect_list","args":{"effects":[{"id":"fx","type":"blur"},{"id":"off","type":"glow","enabled":false}],"localTime":0,"duration":1000000,"width":1920,"height":1080}},
 {"fn":"effect_uniforms","args":{"effectType":"lift_gamma_gain","params":{"lift":2},"width":1,"height":1}},
 {"fn":"effect_kind_from_id","args":{"id":"blur"}},
 {"fn":"effect_kind_from_id","args":{"id":"Blur"}},
 {"fn":"transition_kind_from_id","args":{"id":"dip_to_black"}},
 {"fn":"read_transition_specs","args":{"items":[{"type":"fade"},{"type":"x","enabled":null},["w",true,2,"combo"]]}},
 {"fn":"element_transform","args":{"params":{"transform.scaleX":2},"time":0}},
 {"fn":"fit_layer_geometry","args":{"canvasWidth":1920,"canvasHeight":1080,"sourceWidth":1080,"sourceHeight":1920,"transform":{"scaleX":-1}}},
 {"fn":"text_layer_geometry","args":{"canvasWidth":1920,"canvasHeight":1080,"params":{"content":""}}},
 {"fn":"parse_hex_color","args":{"text":"#ff000080"}},
 {"fn":"element_background_color","args":{"params":{"backgroundColor":5}}},
 {"fn":"element_blend_mode","args":{"params":{"blendMode":"plus-lighter"}}},
 {"fn":"element_media_source","args":{"candidates":["m"],"params":{"url":""},"mediaPaths":{},"project":$PM}},
 {"fn":"element_media_source","args":{"candidates":["m"],"params":{"url":""},"mediaPaths":{},"project":{"mediaAssets":[]}}},
 {"fn":"first_active_mask","args":{"masks":[{"id":"a","type":"freeform"},{"id":"b","type":"ellipse"}]}},
 {"fn":"first_active_mask","args":{"masks":[{"id":"a"}]}},
 {"fn":"resolve_element_masks","args":{"layerKey":"media:e","masks":[{"id":"r","type":"split"}],"params":{},"placement":{"centerX":2,"centerY":1,"width":4,"height":2},"width":4,"height":2},"out":"$tmp/mask.rgba"},
 {"fn":"resolve_scene_frame","args":{"project":{},"sceneId":"s"}}]
JSON
"$cli" eval --script "$tmp/script.json" > "$tmp/got.txt"
check "script status" "0" "$?"
cat > "$tmp/want.txt" <<'TXT'
{"items":[{"kind":"ColorBackground","color":"#102030"},{"kind":"Media","elementId":"A","startTime":0,"duration":10000000,"isImage":false},{"kind":"Media","elementId":"B","startTime":8000000,"duration":12000000,"isImage":false}],"backgroundColor":"#102030","duration":5,"canvasSize":{"width":64,"height":32}}
error: scene not found: x
[[{"shader":"fade","uniforms":{"u_progress":0.5}}]]
[[{"shader":"cross-dissolve","uniforms":{"u_progress":0.75}}]]
2.5
[[{"shader":"gaussian-blur","uniforms":{"u_direction":[1.0,0.0],"u_sigma":3.0,"u_step":1.0}},{"shader":"gaussian-blur","uniforms":{"u_direction":[0.0,1.0],"u_sigma":3.0,"u_step":1.0}}]]
[{"shader":"lift-gamma-gain","uniforms":{"u_gain":[1.0,1.0,1.0],"u_gamma":[1.0,1.0,1.0],"u_intensity":1.0,"u_lift":[1.0,1.0,1.0]}}]
"gaussian-blur"
null
"fade-to-black"
[{"type":"fade","duration":0.5,"enabled":true,"direction":"in"},{"type":"w","duration":2.0,"enabled":true,"direction":"combo"}]
{"cornerPin":null,"scaleX":2.0,"scaleY":1.0,"positionX":0.0,"positionY":0.0,"rotate":0.0,"skewX":0.0,"skewY":0.0,"anchorX":0.5,"anchorY":0.5}
{"cornerPin":null,"centerX":960.0,"centerY":540.0,"width":607.5,"height":1080.0,"rotation":0.0,"skewX":0.0,"skewY":0.0,"flipX":true,"flipY":false}
{"cornerPin":null,"centerX":960.0,"centerY":540.0,"width":180.0,"height":216.00002,"rotation":0.0,"skewX":0.0,"skewY":0.0,"flipX":false,"flipY":false}
[1.0,0.0,0.0,0.5019608]
[0.39,0.4,0.95,0.35]
6
"http://x"
error: invalid project: missing field `metadata`
{"id":"b","params":{},"type":"ellipse"}
error: argument `masks`: missing field `type`
{"key":"media:e:mask","feather":0.0,"inverted":false,"width":4,"height":2}
error: invalid project: missing field `metadata`
TXT
if ! diff "$tmp/want.txt" "$tmp/got.txt" > "$tmp/diff.txt"; then
  echo "FAIL script answers:"
  cat "$tmp/diff.txt"
  fail=1
fi
# The split keeps the right half of the 4 x 2 layer.
check "mask pixels" "0 0 0 0 0 0 0 0 255 255 255 255 255 255 255 255" \
  "$(od -An -tu1 -N16 "$tmp/mask.rgba" | tr -s ' ' | sed 's/^ //;s/ $//')"

err="$(echo '{}' | "$cli" eval no_such_function 2>&1 >/dev/null)"
check "unknown status" "1" "$?"
check "unknown text" "unknown function: no_such_function" "$err"
err="$(echo "{\"project\":$P,\"sceneId\":\"x\"}" | "$cli" eval resolve_scene_frame 2>&1 >/dev/null)"
check "scene status" "1" "$?"
check "scene text" "scene not found: x" "$err"
exit $fail
