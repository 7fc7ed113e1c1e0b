#!/bin/sh
# The assistant's four commands through the real command table: vornelo-cli invoke NAME and
# invoke --script FILE.
# usage: cli_invoke_test.sh PATH_TO_VORNELO_CLI
set -u
cli="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share" \
  XDG_CACHE_HOME="$tmp/home/.cache"
mkdir -p "$HOME"
fail=0
# Standard error also carries the start-up's log lines (the local services' launch thread may
# write one at any moment), so an error text is looked for among them.
check() {  # name, expected, actual
  if [ "$2" != "$3" ]; then
    echo "FAIL $1"; echo "  expected: $2"; echo "  actual:   $3"; fail=1
  fi
}
invoke() {  # name, arguments object
  printf '%s' "$2" | "$cli" invoke "$1" >"$tmp/out" 2>"$tmp/err"
  rc=$?
}
ctx='"context":{"playheadTimeTicks":0}'
ready='"has_selection":false,"asset_count":0,"audio_asset_count":0,"video_asset_count":0'

invoke agent_dispatch_action '{"args":{"actionType":"redo","parameters":{"x":1},'"$ctx"'}}'
check "redo exit" 0 "$rc"
check "redo" '{"ok":true,"code":"ok","planned":{"kind":"historyRedo"}}' "$(cat "$tmp/out")"

invoke agent_dispatch_action '{"args":{"actionType":"x","context":{"playheadTimeTicks":1.5}}}'
check "ticks exit" 1 "$rc"
check "ticks" 'invalid args `args` for command `agent_dispatch_action`: invalid type: floating point `1.5`, expected i64' \
  "$(grep -F 'invalid args' "$tmp/err")"
check "ticks stdout" "" "$(cat "$tmp/out")"

cat >"$tmp/script.json" <<JSON
[
 {"cmd":"agent_dispatch_action","args":{"args":{"actionType":"loop_clip","parameters":{"elementId":"c1"},$ctx}}},
 {"cmd":"agent_dispatch_action","args":{"args":{"actionType":"fade_out","parameters":{},"context":{"selectedElementId":"c1","playheadTimeTicks":0}}}},
 {"cmd":"agent_dispatch_action","args":{"args":{"actionType":"zoom_to_fit",$ctx}}},
 {"cmd":"agent_dispatch_action","args":{"args":{"actionType":"seek_to",$ctx}}},
 {"cmd":"agent_dispatch_action","args":{"args":{"actionType":"save_project","parameters":{"name":"x"},$ctx}}},
 {"cmd":"agent_dispatch_action","args":{"args":{"actionType":"isolate_vocals","parameters":{"elementId":"e1"},$ctx}}},
 {"cmd":"agent_dispatch_action","args":{"args":{"actionType":"add_chapter","parameters":{"duration":2},$ctx}}},
 {"cmd":"agent_dispatch_action","args":{"args":{"actionType":"group_elements","parameters":{"elementIds":["a"]},"context":{"selectedElementId":"a","selectedTrackId":"t","playheadTimeTicks":0}}}},
 {"cmd":"agent_dispatch_action","args":{"args":{"actionType":"add_text","parameters":{"content":"  "},$ctx}}},
 {"cmd":"agent_dispatch_action","args":{"args":{"actionType":"lock_track",$ctx}}},
 {"cmd":"agent_dispatch_action","args":{"args":{"actionType":"add_text","parameters":{"content":"Big sale","duration":5.0,"position":"top"},"context":{"playheadTimeTicks":0}}}},
 {"cmd":"agent_dispatch_action","args":{"args":["undo",null]}},
 {"cmd":"agent_validate_workflow","args":{"workflow":[{"id":"b","type":"split_clip","parameters":{"elementId":"e"}}]}},
 {"cmd":"agent_validate_workflow","args":{"workflow":[{"id":"b","type":"split_clip","parameters":null}]}},
 {"cmd":"agent_validate_workflow","args":{"workflow":{}}},
 {"cmd":"editor_preflight_before_execute","args":{"args":{"actionType":"trim_clip","readiness":{$ready,"timeline_clip_count":0}}}},
 {"cmd":"editor_preflight_before_execute","args":{"args":{"actionType":"trim_clip","readiness":{$ready,"timeline_clip_count":3}}}},
 {"cmd":"editor_preflight_before_execute","args":{"args":{"actionType":"trim_clip","readiness":{$ready,"timeline_clip_count":-1}}}},
 {"cmd":"agent_classify_mode","args":{"text":"Thanks!","fromHintChip":false}},
 {"cmd":"agent_classify_mode","args":{"text":"Thanks!"}}
]
JSON
"$cli" invoke --script "$tmp/script.json" >"$tmp/out" 2>"$tmp/err"
check "script exit" 0 "$?"
cat >"$tmp/expected" <<'TXT'
{"ok":true,"code":"ok","planned":{"kind":"loopClip","element_id":"c1","track_id":null}}
{"ok":false,"code":"missing_params","message":"fade_out requires elementId"}
{"ok":false,"code":"unsupported","message":"Unknown action type: zoom_to_fit"}
{"ok":false,"code":"missing_params","message":"seek_to requires valid time"}
{"ok":true,"code":"ok","message":"save_project acknowledged","planned":{"kind":"timelinePref","action_type":"save_project","element_id":null,"params":{"name":"x"}}}
{"ok":true,"code":"async_queued","message":"isolate_voice queued (local Demucs stem separation)","planned":{"kind":"localAudioJob","job_type":"isolate_voice","params":{"audioPath":"e1","elementId":"e1"}}}
{"ok":true,"code":"ok","planned":{"kind":"addMarker","time_ticks":0,"label":"Chapter","duration_ticks":2000000}}
{"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"groupElements","payload":{"elements":[{"trackId":"t","elementId":"a"}]}}}
{"ok":false,"code":"missing_params","message":"add_text requires content"}
{"ok":false,"code":"missing_params","message":"lock_track requires trackId"}
{"ok":true,"code":"ok","planned":{"kind":"editorCommand","type":"addText","payload":{"startTime":0,"duration":5000000,"content":"Big sale","style":{"transform.positionY":-0.35}}}}
error: invalid args `args` for command `agent_dispatch_action`: invalid length 2, expected struct AgentDispatchArgs with 3 elements
{"issues":[{"code":"missing_param","message":"Step \"b\" (split_clip) is missing required parameter \"time\"","stepId":"b","stepIndex":0}],"ok":false,"steps":[{"id":"b","parameters":{"elementId":"e"},"type":"split_clip"}]}
error: invalid workflow step: invalid type: null, expected a map
error: invalid args `workflow` for command `agent_validate_workflow`: invalid type: map, expected a sequence
{"message":"Can’t run “trim_clip” — add a clip to the timeline first.","ok":false}
{"ok":true}
error: invalid args `args` for command `editor_preflight_before_execute`: invalid value: integer `-1`, expected u32
{"mode":"local_social","contextMode":"chat","intent":"chat"}
error: invalid args `fromHintChip` for command `agent_classify_mode`: command agent_classify_mode missing required key fromHintChip
TXT
if ! cmp -s "$tmp/expected" "$tmp/out"; then
  echo "FAIL script answers"; diff "$tmp/expected" "$tmp/out"; fail=1
fi

# Effects, transitions, exports, colour, audio mix and compositing on a selected element.
sel='"context":{"selectedElementId":"e1","playheadTimeTicks":0}'
cat >"$tmp/families.json" <<JSON
[
 {"cmd":"agent_dispatch_action","args":{"args":{"actionType":"apply_clone_effect",$sel}}},
 {"cmd":"agent_dispatch_action","args":{"args":{"actionType":"apply_crossfade",$sel}}},
 {"cmd":"agent_dispatch_action","args":{"args":{"actionType":"export_webm","parameters":{"quality":"high"},$sel}}},
 {"cmd":"agent_dispatch_action","args":{"args":{"actionType":"adjust_hsl_master","parameters":{"hue":270},$sel}}},
 {"cmd":"agent_dispatch_action","args":{"args":{"actionType":"mute_track","parameters":{"trackId":""},$sel}}},
 {"cmd":"agent_dispatch_action","args":{"args":{"actionType":"set_opacity","parameters":{"opacity":"x"},$sel}}}
]
JSON
"$cli" invoke --script "$tmp/families.json" >"$tmp/out" 2>"$tmp/err"
check "families exit" 0 "$?"
cat >"$tmp/expected" <<'TXT'
{"ok":true,"code":"ok","message":"Preset effect: clone","planned":{"kind":"applyEffect","element_id":"e1","effect_type":"clone","is_filter":false}}
{"ok":true,"code":"ok","planned":{"kind":"applyTransition","element_id":"e1","transition_type":"cross-dissolve","duration_seconds":0.5,"action_type":"apply_crossfade"}}
{"ok":true,"code":"async_queued","message":"WebM export queued","planned":{"kind":"exportVideo","codec":"vp9","quality":"high","format":"webm"}}
{"ok":true,"code":"ok","planned":{"kind":"applyColorGrade","element_id":"e1","grade_type":"hsl-secondary","params":{"hueShift":180.0,"hueWidth":360.0,"lumScale":1.0,"satScale":1.15}}}
{"ok":false,"code":"missing_params","message":"mute_track requires trackId"}
{"ok":false,"code":"missing_params","message":"set_opacity requires opacity"}
TXT
if ! cmp -s "$tmp/expected" "$tmp/out"; then
  echo "FAIL family answers"; diff "$tmp/expected" "$tmp/out"; fail=1
fi
exit $fail
