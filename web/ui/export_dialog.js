// The export dialog: the settings of a direct export (format, size, frame rate, quality, output
// path, the scene's sound or a WAV file in its place, alpha), and a row per export started from it with a progress bar
// fed by export_poll every 250 ms, a Cancel button, and the output path and size or the error at
// the end. Closing the dialog leaves the exports running; the rows are there when it reopens.
import * as X from "../lib/export_settings.js";
import * as fileNames from "../lib/file_names.js";
import * as mediaFacts from "../lib/media_facts.js";
import * as mediaList from "../lib/media_list.js";
import { renderQueue } from "../panels/render_queue.js";
import * as dialogs from "./dialogs.js";
import { players } from "./players.js";
import { userText } from "./user_text.js";

const { el } = dialogs;
const text = (e) => (e && e.message) || String(e);

function mount(api, button) {
  const layer = el("div", { class: "overlay hidden", id: "export-dialog" });
  const d = el("div", { class: "dialog export-dialog" });
  layer.appendChild(d);
  document.body.appendChild(layer);

  d.appendChild(el("h2", {}, "Export"));
  // Checked by the page, with its message (the web view's own check of a number field would
  // refuse silently).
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
  d.appendChild(form);
  const list = el("ul", { class: "list", id: "export-jobs" });
  d.appendChild(list);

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

  function fill() {
    const def = X.defaults(api.project());
    width.value = String(def.width);
    height.value = String(def.height);
    fps.value = X.rateText(def.fps);
    quality.value = def.quality;
    offer();
  }
  let filled = false;
  function show() {
    if (!filled) { fill(); filled = true; }
    say("", false);
    layer.classList.remove("hidden");
  }
  const hide = () => layer.classList.add("hidden");
  button.addEventListener("click", show);
  close.addEventListener("click", hide);
  // Escape closes it, as it closes the program's other dialogs; the exports go on.
  document.addEventListener("keydown", (ev) => {
    if (ev.key !== "Escape" || layer.classList.contains("hidden") || dialogs.isOpen()) return;
    ev.preventDefault();
    ev.stopPropagation();
    hide();
  }, true);

  // The native Save-As chooser, offering the project's name; the path chosen, or null. The
  // chooser has asked already whether a file there may be replaced.
  let chosen = null;
  async function chooseOutput() {
    try {
      const path = await api.invoke("choose_save_path", X.saveAsArgs(api.project(), format.value, output.value));
      if (path) { output.value = path; chosen = path; say("", false); }
      return path || null;
    } catch (e) {
      say(text(e), true);
      return null;
    }
  }
  choose.addEventListener("click", chooseOutput);

  // The media of the project as the export reads it: the sources, never their proxies.
  async function mediaPaths() {
    const map = players.framePreview && players.framePreview.mediaPaths ? players.framePreview.mediaPaths()
      : mediaList.ready() ? mediaFacts.mediaPaths(mediaList.entries()) : {};
    const paths = Array.from(new Set(Object.values(map)));
    if (!paths.length) return {};
    try {
      return X.exportMediaPaths(map, await api.invoke("resolve_media_paths", { paths, mode: "export" }));
    } catch (e) {
      return map;
    }
  }

  function addRow(jobId, outputPath) {
    const li = el("li", { class: "export-job", "data-job": jobId });
    const name = el("span", { class: "export-name" }, outputPath.split("/").pop());
    const bar = el("progress", { max: "1", value: "0", class: "export-bar" });
    const counter = el("span", { class: "export-counter" }, "0 / 0 frames, 0 %");
    const status = el("span", { class: "export-status" }, "running");
    const cancel = el("button", { type: "button", class: "export-cancel" }, "Cancel");
    const outcome = el("div", { class: "export-outcome" });
    const publish = (s) => { if (renderQueue && renderQueue.direct) renderQueue.direct(s); };
    publish({ jobId, outputPath, status: "running", progress: 0 });
    const line = el("div", { class: "export-line" });
    line.append(name, bar, counter, status, cancel);
    li.append(line, outcome);
    list.prepend(li);
    cancel.addEventListener("click", () => {
      api.invoke("export_cancel", { jobId }).catch((e) => { outcome.textContent = text(e); });
    });
    const timer = setInterval(async () => {
      let s;
      try { s = await api.invoke("export_poll", { jobId }); } catch (e) {
        clearInterval(timer);
        outcome.textContent = text(e);
        li.classList.add("failed");
        return;
      }
      publish(s);
      const v = X.rowView(s);
      bar.value = v.value;
      counter.textContent = v.counter;
      status.textContent = v.status;
      li.dataset.status = v.status;
      if (!v.ended) return;
      clearInterval(timer);
      cancel.disabled = true;
      outcome.textContent = v.error ? userText(v.outcome) : v.outcome;
      li.classList.add(v.error ? "failed" : v.status === "complete" ? "done" : "cancelled");
    }, 250);
  }

  // The request of the form, or none with the reason shown. An export goes to a file the person
  // chose: with no output yet, the chooser asks for it first.
  async function request() {
    const project = api.project();
    const scene = api.scene();
    if (!project) { say("No project is open.", true); return null; }
    if (!output.value.trim() && !(await chooseOutput())) return null;
    const r = X.request({ width: width.value, height: height.value, fps: fps.value, format: format.value,
      quality: quality.value, outputPath: output.value,
      wavPath: replace.checked ? wav.value : "", includeSound: sound.checked, alpha: alpha.checked },
    project, scene && scene.id, await mediaPaths());
    if (r.error) { say(r.error, true); return null; }
    // A path typed (or changed after choosing) is asked about as the chooser asks.
    const out = r.args.outputPath;
    if (out && out !== chosen) {
      let yes = false;
      try { yes = await api.invoke("confirm_replace_output", { path: out }); } catch (e) { say(text(e), true); return null; }
      if (!yes) { say("\u201c" + fileNames.fileName(out) + "\u201d is left as it is; choose another file to export to.", false); return null; }
    }
    // The next export to the same file replaces this one's: it asks again.
    chosen = null;
    say("", false);
    return r;
  }

  // The same export queued instead: it runs in the background, one at a time.
  enqueue.addEventListener("click", async () => {
    const r = await request();
    if (!r) return;
    try {
      const ids = await renderQueue.enqueue(api, r.args);
      say("Added to the render queue: " + r.args.outputPath.split("/").pop() + (ids.length > 1 ? " (" + ids.length + " jobs)" : ""), false);
    } catch (e) {
      say(text(e), true);
    }
  });

  form.addEventListener("submit", async (ev) => {
    ev.preventDefault();
    const r = await request();
    if (!r) return;
    try {
      const started = await api.invoke("export_start", { args: r.args });
      addRow(started.jobId, started.outputPath);
    } catch (e) {
      say(text(e), true);
    }
  });

  return { show, hide, mediaPaths, say };
}

export { mount as mountExportDialog };
