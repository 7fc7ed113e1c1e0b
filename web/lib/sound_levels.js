// A clip's sound as the inspector shows and sets it: the volume as decibels over the gain the
// mixer multiplies by (the slider's bottom is silence), the pan as words, and the clip's list of
// sound effects edited as a whole (the editor sets a parameter, not one item of a list).
// The slider's bottom: below it a person hears nothing, and it stands for silence.
const FLOOR_DB = -60;

function gainToDb(g) { return g > 0 && isFinite(g) ? Math.max(FLOOR_DB, 20 * Math.log10(g)) : FLOOR_DB; }
function dbToGain(db) { return !(db > FLOOR_DB) ? 0 : Math.pow(10, db / 20); }
// The slider's range for a table row's gains.
function dbRange(row) { return { min: FLOOR_DB, max: Math.round(gainToDb(row.max) * 10) / 10, step: 0.5 }; }
function dbText(db) {
  if (!(db > FLOOR_DB)) return "silent";
  const r = Math.round(db * 10) / 10;
  return (r > 0 ? "+" : r < 0 ? "\u2212" : "") + Math.abs(r).toFixed(1) + " dB";
}
function panText(p) {
  const v = Math.round(p * 100);
  return v === 0 ? "centre" : (v < 0 ? "L " : "R ") + Math.abs(v);
}

// The clip's list of sound effects ({effect, intensity}), whatever the document holds.
function effectsOf(el) {
  const list = el && el.params && el.params.audioEffects;
  return Array.isArray(list) ? list.filter((x) => x && typeof x === "object" && typeof x.effect === "string") : [];
}
// The list with `name` added at `intensity` (or its intensity changed where it is), or taken
// off with `intensity` null.
function withEffect(el, name, intensity) {
  const list = effectsOf(el).map((x) => Object.assign({}, x));
  const at = list.findIndex((x) => x.effect === name);
  if (intensity === null) { if (at >= 0) list.splice(at, 1); return list; }
  const k = Math.max(0, Math.min(1, Number(intensity)));
  if (at >= 0) list[at].intensity = k;
  else list.push({ effect: name, intensity: k });
  return list;
}

export { FLOOR_DB, gainToDb, dbToGain, dbRange, dbText, panText, effectsOf, withEffect };
