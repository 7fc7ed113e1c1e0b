// The export dialog: the settings of a direct export (format, size, frame rate, quality, output
// path, the scene's sound or a WAV file in its place, alpha), and a row per export started from it with a progress bar
// fed by export_poll every 250 ms, a Cancel button, and the output path and size or the error at
// the end. Closing the dialog leaves the exports running; the rows are there when it reopens.
// The form is built in export_form.js, the rows in export_jobs.js.
import * as X from "../lib/export_settings.js";
import * as fileNames from "../lib/file_names.js";
import * as mediaFacts from "../lib/media_facts.js";
import * as mediaList from "../lib/media_list.js";
import { renderQueue } from "../panels/render_queue.js";
import * as dialogs from "./dialogs.js";
import { exportForm } from "./export_form.js";
import { exportJobRow } from "./export_jobs.js";
import { players } from "./players.js";

const { el } = dialogs;
const text = (e) => (e && e.message) || String(e);

// The media of the project as the export reads it: the sources, never their proxies.
async function exportMediaPaths(api) {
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

function mount(api, button) {
  const layer = el("div", { class: "overlay hidden", id: "export-dialog" });
  const d = el("div", { class: "dialog export-dialog" });
  layer.appendChild(d);
  document.body.appendChild(layer);

  d.appendChild(el("h2", {}, "Export"));
  const f = exportForm();
  const { form, format, width, height, fps, quality, output, choose, sound, replace, wav, alpha, say, close, enqueue } = f;
  d.appendChild(form);
  const list = el("ul", { class: "list", id: "export-jobs" });
  d.appendChild(list);

  let filled = false;
  function show() {
    if (!filled) { f.fill(api.project()); filled = true; }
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

  const mediaPaths = () => exportMediaPaths(api);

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
      exportJobRow(api, list, started.jobId, started.outputPath);
    } catch (e) {
      say(text(e), true);
    }
  });

  return { show, hide, mediaPaths, say };
}

export { mount as mountExportDialog };
