// The inspector's Effects section: each effect of the clip with a control per parameter the
// renderer reads (by the catalogue's rows), a keyframe button, and Remove.
import * as C from "../lib/clip_edits.js";
import { catalog } from "../panels/browsers.js";
import { el } from "./dialogs.js";

// Each effect with a control per parameter the renderer reads, and a keyframe button.
function effectsSection(host, api, e, ref) {
  host.appendChild(el("div", { class: "section-title" }, "Effects"));
  const fx = el("div", { id: "insp-effects" });
  const local = Math.max(0, api.playhead() - e.startTime);
  for (const f of e.effects || []) {
    const row = catalog ? catalog.effect(f.type) : null;
    const box = el("div", { class: "insp-effect" });
    box.dataset.effectId = f.id;
    const head = el("div", { class: "row" });
    head.appendChild(el("span", { class: "insp-effect-name" }, (row ? row.label : f.type) + (f.enabled === false ? " (off)" : "")));
    head.appendChild(el("button", { type: "button", class: "fx-remove", onclick: () => api.apply({ type: "removeEffect", payload: Object.assign({}, ref, { effectId: f.id }) }) }, "Remove"));
    box.appendChild(head);
    if (row && row.params.length) {
      const g = el("div", { class: "fx-params" });
      for (const control of row.params) g.appendChild(paramControl(api, e, ref, f, control, local));
      box.appendChild(g);
    }
    fx.appendChild(box);
  }
  if (!(e.effects || []).length) fx.appendChild(el("div", { class: "muted" }, "none — add one from the Effects panel"));
  host.appendChild(fx);
}

// One parameter of the effect `f`: a colour, or a slider with its value and a keyframe button.
function paramControl(api, e, ref, f, control, local) {
  const path = C.effectPath(f.id, control.name);
  const keys = (C.channels(e)[path] || {}).keys || [];
  const v = f.params && f.params[control.name] !== undefined ? f.params[control.name] : control.default;
  const line = el("div", { class: "fx-param" });
  line.dataset.param = control.name;
  line.appendChild(el("label", {}, control.label));
  const send = (value) => {
    const r = C.effectParamEdit(ref, e, f.id, control.name, value, local);
    if (r.error) { api.status(r.error, true); return; }
    api.apply(r.command);
  };
  if (control.kind === "color") {
    const c = el("input", { type: "color", class: "colour fx-colour" });
    c.value = /^#[0-9a-fA-F]{6}$/.test(v) ? v : control.default;
    c.addEventListener("change", () => send(c.value));
    line.appendChild(c);
    return line;
  }
  const slider = el("input", { type: "range", class: "fx-slider", min: String(control.min), max: String(control.max), step: String(control.step) });
  slider.value = String(typeof v === "number" ? v : control.default);
  const out = el("span", { class: "fx-value" }, fmtNumber(Number(slider.value)));
  slider.addEventListener("input", () => { out.textContent = fmtNumber(Number(slider.value)); });
  slider.addEventListener("change", () => send(Number(slider.value)));
  slider.addEventListener("keydown", (ev) => ev.stopPropagation());
  line.appendChild(slider);
  line.appendChild(out);
  const key = el("button", { type: "button", class: "icon fx-key" + (keys.length ? " on" : ""),
    title: keys.length ? "Animated (" + keys.length + " keyframes): add a keyframe at the playhead" : "Add a keyframe at the playhead" }, "\u25c6");
  key.addEventListener("click", () => api.apply({ type: "addKeyframe", payload: Object.assign({}, ref,
    { propertyPath: path, time: Math.round(local), value: Number(slider.value) }) }));
  line.appendChild(key);
  return line;
}

function fmtNumber(x) { return Math.abs(x) >= 100 ? x.toFixed(0) : x.toFixed(2); }

export { effectsSection };
