// The inspector's sound of a clip, from the back end's table of element parameters: the volume
// in dB with its keyframe button, the pan, and the clip's sound effects (the mixer's own) in a
// list like the picture's effects. Each row is drawn only for the kinds the table says carry it.
import * as C from "../lib/clip_edits.js";
import * as L from "../lib/sound_levels.js";
import * as dialogs from "./dialogs.js";


// `rows` is the table (list_element_params); `local` the playhead in the clip's own time.
function soundSection(host, e, ref, api, rows, local) {
  const mine = (rows || []).filter((r) => r.reader === "mixer" && r.kinds.includes(e.type) && r.type !== "boolean");
  if (!mine.length) return;
  const { el } = dialogs;
  host.appendChild(el("div", { class: "section-title" }, "Sound"));
  const box = el("div", { class: "fx-params", id: "insp-sound" });
  const setParam = (key, value) => api.apply({ type: "updateElements", payload: { updates: [Object.assign({}, ref, { params: { [key]: value } })] } });
  const stop = (ev) => ev.stopPropagation();
  for (const row of mine) {
    const v = e.params && typeof e.params[row.key] === "number" ? e.params[row.key] : row.default;
    const line = el("div", { class: "fx-param" });
    line.dataset.param = row.key;
    line.appendChild(el("label", { for: "insp-" + row.key }, row.label));
    if (row.key === "volume") {
      const keys = (C.channels(e)[row.key] || {}).keys || [];
      const range = L.dbRange(row);
      const slider = el("input", { type: "range", id: "insp-volume", class: "fx-slider", min: String(range.min), max: String(range.max), step: String(range.step) });
      slider.value = String(L.gainToDb(v));
      const out = el("span", { class: "fx-value" }, L.dbText(Number(slider.value)));
      const gain = () => Math.min(row.max, L.dbToGain(Number(slider.value)));
      const keyAt = () => api.apply({ type: "addKeyframe", payload: Object.assign({}, ref, { propertyPath: row.key, time: Math.round(local), value: gain() }) });
      slider.addEventListener("input", () => { out.textContent = L.dbText(Number(slider.value)); });
      // An animated volume takes a keyframe at the playhead; else the clip's one level changes.
      slider.addEventListener("change", () => (keys.length ? keyAt() : setParam(row.key, gain())));
      slider.addEventListener("keydown", stop);
      const key = el("button", { type: "button", id: "insp-volume-key", class: "icon fx-key" + (keys.length ? " on" : ""),
        title: keys.length ? "Animated (" + keys.length + " keyframes): add a keyframe at the playhead" : "Add a keyframe at the playhead" }, "\u25c6");
      key.addEventListener("click", keyAt);
      line.appendChild(slider); line.appendChild(out); line.appendChild(key);
    } else if (row.type === "number") {
      const slider = el("input", { type: "range", id: "insp-" + row.key, class: "fx-slider", min: String(row.min), max: String(row.max), step: String((row.max - row.min) / 40) });
      slider.value = String(Math.max(row.min, Math.min(row.max, v)));
      const show = (x) => (row.key === "pan" ? L.panText(x) : x.toFixed(2));
      const out = el("span", { class: "fx-value" }, show(Number(slider.value)));
      slider.addEventListener("input", () => { out.textContent = show(Number(slider.value)); });
      slider.addEventListener("change", () => setParam(row.key, Number(slider.value)));
      slider.addEventListener("keydown", stop);
      line.appendChild(slider); line.appendChild(out);
    } else if (row.type === "list" && row.key === "audioEffects") {
      box.appendChild(line);
      box.appendChild(effectList(e, row, setParam, el, stop));
      continue;
    }
    box.appendChild(line);
  }
  host.appendChild(box);
}

// The clip's sound effects, each with its intensity and Remove, and the mixer's others to add.
function effectList(e, row, setParam, el, stop) {
  const list = el("div", { id: "insp-audio-effects" });
  const have = L.effectsOf(e);
  for (const fx of have) {
    const item = el("div", { class: "insp-effect" });
    item.dataset.audioEffect = fx.effect;
    const head = el("div", { class: "row" });
    head.appendChild(el("span", { class: "insp-effect-name" }, fx.effect));
    head.appendChild(el("button", { type: "button", class: "fx-remove", onclick: () => setParam(row.key, L.withEffect(e, fx.effect, null)) }, "Remove"));
    item.appendChild(head);
    const line = el("div", { class: "fx-param" });
    line.appendChild(el("label", {}, "Intensity"));
    const slider = el("input", { type: "range", class: "fx-slider", min: "0", max: "1", step: "0.05" });
    slider.value = String(typeof fx.intensity === "number" ? fx.intensity : 0.5);
    const out = el("span", { class: "fx-value" }, Number(slider.value).toFixed(2));
    slider.addEventListener("input", () => { out.textContent = Number(slider.value).toFixed(2); });
    slider.addEventListener("change", () => setParam(row.key, L.withEffect(e, fx.effect, Number(slider.value))));
    slider.addEventListener("keydown", stop);
    line.appendChild(slider); line.appendChild(out);
    item.appendChild(line);
    list.appendChild(item);
  }
  if (!have.length) list.appendChild(el("div", { class: "muted" }, "none"));
  const add = el("div", { class: "row" });
  const pick = el("select", { id: "insp-audio-effect-add" });
  for (const name of row.choices || []) if (!have.some((x) => x.effect === name)) pick.appendChild(el("option", { value: name }, name));
  add.appendChild(pick);
  add.appendChild(el("button", { type: "button", id: "insp-audio-effect-apply", onclick: () => { if (pick.value) setParam(row.key, L.withEffect(e, pick.value, 0.5)); } }, "Add"));
  pick.addEventListener("keydown", stop);
  list.appendChild(add);
  return list;
}

export { soundSection as inspectorSound };
