// Panel: the project's settings (canvas size, frame rate, background), applied with
// updateProjectSettings, and the master volume of its sound (in dB), applied as it is let go.
import * as numberLimits from "../lib/number_limits.js";
import * as panels from "../lib/panels.js";
import * as soundLevels from "../lib/sound_levels.js";
import { el } from "../ui/dialogs.js";

panels.register({
  id: "project", title: "Project", order: 10,
  mount(host, api) {
    const f = el("form", { class: "fields", id: "project-settings" });
    const inputs = {};
    for (const [key, title] of [["width", "Width"], ["height", "Height"], ["fps", "Frame rate"], ["background", "Background"]]) {
      f.appendChild(el("label", { for: "ps-" + key }, title));
      inputs[key] = el("input", { id: "ps-" + key, autocomplete: "off" });
      f.appendChild(inputs[key]);
    }
    f.appendChild(el("span"));
    f.appendChild(el("button", { type: "submit", class: "primary" }, "Apply settings"));
    host.appendChild(el("div", { class: "section-title" }, "Project settings"));
    host.appendChild(f);
    const L = soundLevels;
    const mv = el("div", { class: "fields" });
    mv.appendChild(el("label", { for: "ps-master-volume" }, "Master volume"));
    const line = el("div", { class: "row" });
    // Up to +12 dB, as a clip's volume.
    const master = el("input", { type: "range", id: "ps-master-volume", class: "fx-slider", min: String(L.FLOOR_DB), max: "12", step: "0.5" });
    const masterText = el("span", { class: "fx-value" }, "");
    line.appendChild(master); line.appendChild(masterText);
    mv.appendChild(line);
    host.appendChild(mv);
    master.addEventListener("input", () => { masterText.textContent = L.dbText(Number(master.value)); });
    master.addEventListener("keydown", (ev) => ev.stopPropagation());
    master.addEventListener("change", () => api.apply({ type: "updateProjectSettings", payload: { masterVolume: L.dbToGain(Number(master.value)) } }));
    const fill = () => {
      const s = api.project() && api.project().settings;
      if (!s || !s.canvasSize || !s.fps || !s.background) return;
      inputs.width.value = s.canvasSize.width;
      inputs.height.value = s.canvasSize.height;
      inputs.fps.value = s.fps.denominator === 1 ? String(s.fps.numerator) : s.fps.numerator + "/" + s.fps.denominator;
      inputs.background.value = s.background.type === "color" ? s.background.color : "blur";
      if (document.activeElement !== master) {
        master.value = String(L.gainToDb(typeof s.masterVolume === "number" ? s.masterVolume : 1));
        masterText.textContent = L.dbText(Number(master.value));
      }
    };
    f.addEventListener("submit", (ev) => {
      ev.preventDefault();
      const N = numberLimits, side = N.LIMITS.side, rate = N.LIMITS.frameRate;
      const w = N.read(inputs.width.value, side), h = N.read(inputs.height.value, side);
      const fm = /^\s*(\d+)(?:\s*\/\s*(\d+))?\s*$/.exec(inputs.fps.value);
      const bg = inputs.background.value.trim();
      if (w === null || h === null) return api.status("Canvas size: whole numbers of pixels from " + side.min + " to " + side.max + ".", true);
      if (!fm || !N.rateWithin({ numerator: Number(fm[1]), denominator: fm[2] ? Number(fm[2]) : 1 }))
        return api.status("Frame rate: a number such as 30 or 30000/1001, from " + rate.min + " to " + rate.max + " frames a second.", true);
      if (!/^#[0-9a-fA-F]{6}$/.test(bg)) return api.status("Background: a colour such as #000000.", true);
      api.apply({ type: "updateProjectSettings", payload: { canvasSize: { width: w, height: h },
        fps: { numerator: Number(fm[1]), denominator: fm[2] ? Number(fm[2]) : 1 }, background: { type: "color", color: bg } } });
    });
    api.on("project", fill);
    fill();
  },
});
