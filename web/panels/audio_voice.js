// The audio panel's voice changer: a preset, or a custom pitch, tone and whether the formants
// are kept; Apply hands the request (lib/audio_jobs.js) on.
import * as A from "../lib/audio_jobs.js";
import { el } from "../ui/dialogs.js";

// `apply()` runs the change; `request()` is what the fields ask for.
function voiceChanger(apply) {
  const preset = el("select", { id: "audio-preset" });
  for (const p of A.PRESETS) preset.appendChild(el("option", { value: p }, p[0].toUpperCase() + p.slice(1)));
  preset.appendChild(el("option", { value: "custom" }, "Custom"));
  const pitch = el("input", { type: "range", id: "audio-pitch", min: "-12", max: "12", step: "1", value: "0" });
  const tone = el("input", { type: "range", id: "audio-tone", min: "-1", max: "1", step: "0.05", value: "0" });
  const keep = el("input", { type: "checkbox", id: "audio-keep-formants", checked: "" });
  const custom = el("div", { id: "audio-custom" });
  custom.appendChild(el("label", {}, "Pitch (semitones) "));
  custom.appendChild(pitch);
  custom.appendChild(el("label", {}, " Tone "));
  custom.appendChild(tone);
  custom.appendChild(el("label", {}, " Keep formants "));
  custom.appendChild(keep);
  const voiceBox = el("div", { id: "audio-voice-box", class: "subsection" });
  voiceBox.appendChild(preset);
  voiceBox.appendChild(custom);
  voiceBox.appendChild(el("button", { type: "button", id: "audio-voice-apply", onclick: () => apply() }, "Apply"));
  voiceBox.hidden = true;
  const showCustom = () => { custom.hidden = preset.value !== "custom"; };
  preset.addEventListener("change", showCustom);
  showCustom();
  const request = () => A.voiceRequest({ preset: preset.value, pitch: pitch.value, tone: tone.value, keepFormants: keep.checked });
  return { box: voiceBox, request };
}

// The stems of a separation, each with a gain slider, and Render mix: `render(gains)` makes the
// new mix.
function stemMixer(stemsBox, m, render) {
  stemsBox.textContent = "";
  stemsBox.appendChild(el("div", { class: "section-title" }, "Stems of " + A.baseName(m.stemsDir || "")));
  const sliders = {};
  for (const n of A.stemOrder(m.stems)) {
    const value = el("span", { class: "muted" }, "1.00");
    const s = el("input", { type: "range", id: "audio-gain-" + n, min: "0", max: "2", step: "0.05", value: "1" });
    s.addEventListener("input", () => { value.textContent = Number(s.value).toFixed(2); });
    sliders[n] = s;
    const row = el("div", { class: "audio-stem" });
    row.dataset.stem = n;
    row.appendChild(el("label", {}, n + " "));
    row.appendChild(s);
    row.appendChild(value);
    stemsBox.appendChild(row);
  }
  stemsBox.appendChild(el("button", { type: "button", id: "audio-render-mix", onclick: async () => {
    const gains = {};
    for (const [n, s] of Object.entries(sliders)) gains[n] = Number(s.value);
    await render(gains);
  } }, "Render mix"));
}

export { voiceChanger, stemMixer };
