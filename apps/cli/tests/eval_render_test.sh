#!/bin/sh
# vornelo-cli eval on the colour curve and effect identifier functions, and the shaders verb.
# Usage: eval_render_test.sh CLI
set -u
cli="$1"
fail=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: expected [$2], got [$3]"
    fail=1
  fi
}
ev() { echo "$2" | "$cli" eval "$1"; }

check "text curve" '[[0.0,0.0],[1.0,1.0]]' "$(ev parse_curve_points '{"value":"0, 0 , 1 ,1","min":0,"max":1}')"
check "trailing comma" 'null' "$(ev parse_curve_points '{"value":"0,0,1,1,","min":0,"max":1}')"
check "absent value" 'null' "$(ev parse_curve_points '{"min":0,"max":1}')"
check "hue range clamp" '[[0.5,-1.0],[1.0,1.0]]' "$(ev parse_curve_points '{"value":[1.5,2,0.5,-3],"min":-1,"max":1}')"
check "evaluate" '0.3' "$(ev evaluate_curve '{"points":[[0.2,0.3],[0.8,0.9]],"x":0.1}')"
check "hue default" '0.25' "$(ev evaluate_hue_curve '{"points":[],"x":0.5,"default":0.25}')"
lut="$(ev rgb_curves_lut '{}')"
check "identity lut start" '[0.0,0.0,0.0,0.0,0.03125,0.03125,0.03125,0.0,' "$(echo "$lut" | cut -c1-45)"
check "lut length" '132' "$(echo "$lut" | tr ',' '\n' | wc -l | tr -d ' ')"
check "hue lut" '[0.0,1.0,1.0,0.0,' "$(ev hue_curves_lut '{"hueVsSat":"0,0,1,0"}' | cut -c1-17)"
check "id snake" '"film-grain"' "$(ev effect_shader_name_from_id '{"id":"film_grain"}')"
check "id excluded" 'null' "$(ev effect_shader_name_from_id '{"id":"curves-rgb"}')"
err="$(echo '{"points":[[0,0]]}' | "$cli" eval evaluate_curve 2>&1 >/dev/null)"
check "missing x" 'missing argument `x`' "$err"

rows="$("$cli" shaders)"
check "rows" '516' "$(echo "$rows" | wc -l | tr -d ' ')"
check "first row" '{"table":"effects","index":0,"name":"gaussian-blur","source":0,"layout":"classic"}' \
  "$(echo "$rows" | head -1)"
check "curve row" '{"table":"effects","index":32,"name":"hue-curves","source":32,"layout":"curve"}' \
  "$(echo "$rows" | sed -n 33p)"
check "last row" '{"table":"transitions","index":248,"name":"zoom-spin","source":155,"layout":"transition"}' \
  "$(echo "$rows" | tail -1)"
exit $fail
