// The export dialog's form: format, size, frame rate, quality, output path, the scene's sound or
// a WAV file in its place, and alpha, each offered only where the format takes it; checked by the
// page, with its message (the web view's own check of a number field would refuse silently).
import * as X from "../lib/export_settings.js";
import { el } from "./dialogs.js";

function exportForm() {
  const form = el("form", { class: "export-form", id: "export-form", novalidate: "" });
  const field = (label, input) => {
    const row = el("label", { class: "export-field" });
    row.append(el("span", {}, label), input);
    form.appendChild(row);
    return row;
  };
  const format = el("select", { id: "export-format" });
  for (const f of X.FORMATS) format.appendChild(el("option", { value: f }, f));
  const width = el("input", { id: "export-width", type: "number", min: "1", step: "1" });
  const height = el("input", { id: "export-height", type: "number", min: "1", step: "1" });
  const fps = el("input", { id: "export-fps", type: "text", size: "10", title: "30, 29.97 or 30000/1001" });
  const quality = el("select", { id: "export-quality" });
  for (const q of X.QUALITIES) quality.appendChild(el("option", { value: q }, q.replace("_", " ")));
  const output = el("input", { id: "export-output", type: "text", size: "34", placeholder: "empty: chosen when you export" });
  const choose = el("button", { type: "button", id: "export-choose" }, "Choose\u2026");
  const outputBox = el("span", { class: "export-output" });
  outputBox.append(output, choose);
  const sound = el("input", { id: "export-sound", type: "checkbox" });
  sound.checked = true;
  const replace = el("input", { id: "export-replace-sound", type: "checkbox" });
  const wav = el("input", { id: "export-wav", type: "text", size: "40", placeholder: "/path/to/audio.wav" });
  const alpha = el("input", { id: "export-alpha", type: "checkbox" });
  field("Format", format);
  const size = el("span", { class: "export-size" });
  size.append(width, document.createTextNode(" \u00d7 "), height);
  field("Size", size);
  field("Frame rate", fps);
  field("Quality", quality);
  field("Output file", outputBox);
  const soundRow = field("Include sound", sound);
  const replaceRow = field("Replace the sound with a file\u2026", replace);
  const wavRow = field("Sound file (WAV)", wav);
  const alphaRow = field("Keep alpha", alpha);
  const message = el("div", { class: "muted", id: "export-message" });
  // A problem in the danger colour; news (a job queued) in the plain one.
  const say = (t, isError) => { message.textContent = t; message.className = isError ? "error-text" : "muted"; };
  const actions = el("div", { class: "actions" });
  const close = el("button", { type: "button", id: "export-close" }, "Close");
  const start = el("button", { type: "submit", class: "primary", id: "export-start" }, "Export");
  const enqueue = el("button", { type: "button", id: "export-enqueue" }, "Add to queue");
  actions.append(close, enqueue, start);
  form.append(message, actions);

  function offer() {
    const audio = X.offersAudio(format.value);
    soundRow.classList.toggle("hidden", !audio);
    replaceRow.classList.toggle("hidden", !audio || !sound.checked);
    wavRow.classList.toggle("hidden", !audio || !sound.checked || !replace.checked);
    alphaRow.classList.toggle("hidden", !X.offersAlpha(format.value));
  }
  format.addEventListener("change", offer);
  sound.addEventListener("change", offer);
  replace.addEventListener("change", offer);

  // The fields as the project sets them by default.
  function fill(project) {
    const def = X.defaults(project);
    width.value = String(def.width);
    height.value = String(def.height);
    fps.value = X.rateText(def.fps);
    quality.value = def.quality;
    offer();
  }
  return { form, format, width, height, fps, quality, output, choose, sound, replace, wav, alpha, say, close, start, enqueue, fill };
}

export { exportForm };
