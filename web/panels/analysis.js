// Panel: analysis of the selected video or audio clip's file: silent stretches, smart cut
// ranges and scene cuts, drawn on the clip in the timeline (lib/analysis_marks.js) and listed
// here. The commands are synchronous, so the text "Analysing {name}…" is shown before each call.
import * as marks from "../lib/analysis_marks.js";
import * as fileNames from "../lib/file_names.js";
import * as mediaList from "../lib/media_list.js";
import * as panels from "../lib/panels.js";
import { clipMedia } from "../ui/clip_media.js";
import * as dialogs from "../ui/dialogs.js";
import { userText } from "../ui/user_text.js";

const { el } = dialogs;
const SAMPLE_FPS = 4;
const SAMPLE_WIDTH = 160;

function fmt(s) {
  if (typeof s !== "number" || !isFinite(s)) return "?";
  const m = Math.floor(s / 60), r = s - m * 60;
  return m + ":" + (r < 10 ? "0" : "") + r.toFixed(2);
}
function shellQuote(s) { return "'" + String(s).replace(/'/g, "'\\''") + "'"; }

// The element a selection entry names, in the open scene.
function selectedElement(api) {
  const s = api.scene();
  const ref = api.selection()[0];
  if (!s || !ref) return null;
  const tracks = [s.tracks.main].concat(s.tracks.overlay || [], s.tracks.audio || []);
  for (const t of tracks) for (const e of (t && t.elements) || []) if (e.id === ref.elementId) return e;
  return null;
}
// The file behind an element and the name a person knows it by: its asset's file in the
// project's media library (the name it was imported under), else a local path the element
// carries (its file's name).
async function sourceOf(api, el) {
  if (el.mediaId) {
    let entries = mediaList.ready() ? mediaList.entries() : null;
    if (!entries || !entries.some((e) => e.id === el.mediaId)) {
      try { entries = api.projectId ? await api.invoke("load_project_media_index", { projectId: api.projectId() }) : []; } catch (e) { entries = []; }
    }
    const hit = (entries || []).find((e) => e.id === el.mediaId);
    if (hit && hit.localPath) return { path: hit.localPath, name: hit.name || fileNames.fileName(hit.localPath) };
  }
  for (const k of ["localPath", "sourceUrl", "src"]) {
    const v = el[k];
    const path = typeof v !== "string" ? "" : v.startsWith("/") ? v : v.startsWith("file://") ? decodeURIComponent(v.slice(7)) : "";
    if (path) return { path, name: fileNames.fileName(path) };
  }
  return { path: "", name: "" };
}
async function fileOf(api, el) { return (await sourceOf(api, el)).path; }
// A clip as the timeline labels it: the name given to it, else its file's.
function labelOf(el) { return clipMedia ? clipMedia.label(el) : el.name || el.id; }
// A file field: it shows the file by its name and answers the path behind it, or a path typed
// over the name.
function fileField(input) {
  let shown = null;
  return {
    show(src) { shown = src && src.path ? src : null; input.value = shown ? shown.name : ""; },
    path: () => fileNames.typedPath(input.value, shown),
  };
}
function bytesOf(answer) {
  if (answer instanceof Uint8Array) return answer;
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (Array.isArray(answer)) return Uint8Array.from(answer);
  if (answer && typeof answer.data === "string") {  // {data: base64, content_type}
    const bin = atob(answer.data), out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  }
  throw new Error("unexpected frame data");
}

// Shared with the reframe, key colour and sync tools.
export const clipFiles = { selectedElement, sourceOf, fileOf, labelOf, fileField, bytesOf, shellQuote };

// The panel's roads once it is mounted: the Media panel's "Analyse…" hands it an asset.
let analysisPanel = null;

panels.register({
  id: "analysis", title: "Analysis", order: 25,
  mount(host, api) {
    const target = el("div", { class: "muted", id: "analysis-target" });
    const path = el("input", { type: "text", id: "analysis-path", placeholder: "File of the clip" });
    const file = fileField(path);
    const mode = el("select", { id: "analysis-mode" });
    for (const [v, t] of [["silence", "Silence"], ["speech_pauses", "Speech pauses"], ["vision", "Vision"], ["combined", "Combined"]])
      mode.appendChild(el("option", { value: v }, t));
    const status = el("div", { id: "analysis-status" });
    const list = el("ul", { class: "list", id: "analysis-list" });
    const buttons = {
      silence: el("button", { type: "button", id: "analysis-silence", onclick: () => run("silence") }, "Find silence"),
      smart: el("button", { type: "button", id: "analysis-smart", onclick: () => run("smart") }, "Smart cut…"),
      scenes: el("button", { type: "button", id: "analysis-scenes", onclick: () => run("scenes") }, "Find scene cuts"),
    };
    host.appendChild(el("div", { class: "section-title" }, "Analysis of the selected clip"));
    host.appendChild(target);
    host.appendChild(path);
    host.appendChild(el("div", {}, ""));
    host.appendChild(buttons.silence);
    host.appendChild(mode);
    host.appendChild(buttons.smart);
    host.appendChild(buttons.scenes);
    host.appendChild(status);
    host.appendChild(list);

    // The element analysed, or an asset of the media library ({ asset: entry }) whose results
    // go onto every element that uses it.
    let current = null;
    function refresh() {
      const e = selectedElement(api);
      const usable = e && (e.type === "video" || e.type === "audio");
      if (!usable && current && current.asset) {
        target.textContent = "Asset: " + current.name;
      } else if (!usable) {
        current = null;
        target.textContent = "Select a video or audio clip.";
      } else if (!current || current.id !== e.id) {
        current = e;
        target.textContent = labelOf(e);
        file.show(null);
        sourceOf(api, e).then((src) => { if (current && current.id === e.id && !path.value) file.show(src); });
      } else {
        current = e;
      }
      const kind = current && current.type;
      for (const b of Object.values(buttons)) b.disabled = !current;
      buttons.scenes.disabled = kind !== "video";
      showList();
    }
    function analyseAsset(entry) {
      current = { asset: true, id: entry.id, name: entry.name, type: entry.type };
      file.show({ path: entry.localPath || "", name: entry.name });
      panels.show("analysis");
      refresh();
    }
    // Where a result goes: the element, or the asset and every element using it.
    function holders(e) {
      if (!e.asset) return [e.id];
      const s = api.scene(), out = [e.id];
      const tracks = s ? [s.tracks.main].concat(s.tracks.overlay || [], s.tracks.audio || []) : [];
      for (const t of tracks) for (const x of (t && t.elements) || []) if (x.mediaId === e.id) out.push(x.id);
      return out;
    }
    function showList() {
      list.textContent = "";
      const r = current && marks.get(current.id);
      if (!r) return;
      for (const x of r.ranges) list.appendChild(el("li", { class: "range" }, fmt(x.start) + " – " + fmt(x.end)));
      for (const c of r.cuts) list.appendChild(el("li", { class: "cut" }, "Cut at " + c.time + " (" + fmt(c.seconds) + ")"));
    }
    // Lets the page draw the text before a synchronous call blocks it.
    const paint = () => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)));

    async function sampleFrames(file) {
      const tmp = await api.invoke("write_temp_media", { bytes: [], ext: "rgba" });
      // The height by the display aspect: a camera's pixels are not always square.
      const cmd = "ffmpeg -y -nostdin -i " + shellQuote(file) + " -an -vf fps=" + SAMPLE_FPS + ",scale=" + SAMPLE_WIDTH +
        ":round(ow/dar/2)*2 -f rawvideo -pix_fmt rgba " + shellQuote(tmp);
      const out = await api.invoke("execute_ffmpeg", { payload: { command: cmd } });
      if (!out.success) throw new Error("ffmpeg failed: " + String(out.stderr).slice(-400));
      const size = /rawvideo.*?, (\d+)x(\d+)/.exec(out.stderr);
      if (!size) throw new Error("could not read the frame size from ffmpeg");
      const w = Number(size[1]), h = Number(size[2]), bytes = bytesOf(await api.invoke("read_temp_media", { path: tmp }));
      const per = w * h * 4, frames = [];
      for (let k = 0; (k + 1) * per <= bytes.length; k++)
        frames.push({ rgba: Array.from(bytes.subarray(k * per, (k + 1) * per)), width: w, height: h, seconds: k / SAMPLE_FPS });
      return frames;
    }

    async function run(what) {
      const e = current;
      const source = file.path();
      if (!e) return;
      if (!source) { status.textContent = "No file for this clip: type its path."; status.className = "error"; return; }
      const name = e.asset ? e.name : labelOf(e);
      status.className = "";
      status.textContent = "Analysing " + name + "…";
      await paint();
      try {
        let kind = "ranges", found;
        if (what === "silence") {
          found = await api.invoke("audio_detect_silence", { args: { audioPath: source } });
        } else if (what === "smart") {
          const args = { mode: mode.value };
          if (e.type === "video") args.videoPath = source; else args.audioPath = source;
          found = await api.invoke("smart_autocut_ranges", { args });
        } else {
          const frames = await sampleFrames(source);
          found = await api.invoke("cv_detect_scene_changes", { args: { frames } });
          kind = "cuts";
        }
        for (const id of holders(e)) marks.set(id, kind, found);
        const r = marks.get(e.id);
        status.textContent = (what === "scenes" ? r.cuts.length + " scene cuts" : r.ranges.length + " ranges") + " in " + name;
      } catch (err) {
        status.textContent = userText(err);
        status.className = "error";
      }
      showList();
      api.redraw();
    }

    api.on("project", refresh);
    api.on("selection", () => { if (selectedElement(api)) current = current && current.asset ? null : current; refresh(); });
    refresh();
    analysisPanel = { analyseAsset, run };
  },
});

export { analysisPanel };
