// Panel: the preview of the selected video clip at the playhead, with three tools: Reframe (a
// crop of another aspect around the clip's busy, skin-toned detail, drawn over the preview), Key
// colour (the background to key out, from the frame at the playhead) and Sync by audio (the
// offsets of the assets selected in the media panel, and an undoable edit that lines up their
// clips: sound_sync.js). Errors of the audio preview show under the preview as well.
import * as T from "../lib/frame_sound_tools.js";
import * as panels from "../lib/panels.js";
import { clipFiles } from "./analysis.js";
import { grabFrame } from "./frame_grab.js";
import { soundSync } from "./sound_sync.js";
import * as dialogs from "../ui/dialogs.js";
import { players } from "../ui/players.js";
import { userText } from "../ui/user_text.js";

const { el } = dialogs;
const C = clipFiles;
const REFRAME_FRAMES = 5;
const ASPECTS = ["9:16", "1:1", "4:5", "16:9"];
const RECT_COLOUR = "#ffd400";

const errorText = (e) => userText(e);

panels.register({
  id: "frame-tools", title: "Reframe & sync", order: 27,
  mount(host, api) {
    const canvas = el("canvas", { id: "preview-canvas", width: "320", height: "180" });
    const previewError = el("div", { id: "preview-error", class: "error-text" });
    const target = el("div", { class: "muted", id: "frame-target" });
    const aspect = el("select", { id: "reframe-aspect" });
    for (const a of ASPECTS) aspect.appendChild(el("option", { value: a }, a));
    const progress = el("progress", { id: "frame-progress", max: "1", value: "0", class: "hidden" });
    const status = el("div", { id: "frame-status" });
    const reframeB = el("button", { type: "button", id: "reframe", onclick: () => reframe() }, "Reframe");
    const keyB = el("button", { type: "button", id: "key-colour", onclick: () => keyColour() }, "Key colour");
    const swatch = el("span", { id: "key-swatch", class: "swatch" });
    const keyText = el("span", { id: "key-text" });
    host.appendChild(el("div", { class: "section-title" }, "Preview"));
    host.appendChild(canvas);
    host.appendChild(previewError);
    host.appendChild(target);
    const row1 = el("div", { class: "row" });
    for (const n of [aspect, reframeB, keyB, swatch, keyText]) row1.appendChild(n);
    host.appendChild(row1);
    host.appendChild(el("div", { class: "section-title" }, "Sync by audio (select several assets in Media with Ctrl+click)"));
    let current = null, file = "", frame = null, rect = null;
    const paint = () => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)));
    function say(text, isError) { status.textContent = text; status.className = isError ? "error" : ""; }
    const syncing = soundSync(api, say, paint);
    host.appendChild(syncing.row);
    host.appendChild(syncing.offsets);
    host.appendChild(progress);
    host.appendChild(status);
    const grab = (path, seconds) => grabFrame(api, path, seconds);
    function steps(n) { progress.max = String(n); progress.value = "0"; progress.classList.toggle("hidden", !n); }

    function draw() {
      const g = canvas.getContext("2d");
      if (frame) {
        canvas.width = frame.width;
        canvas.height = frame.height;
        g.putImageData(new ImageData(new Uint8ClampedArray(frame.rgba), frame.width, frame.height), 0, 0);
      } else {
        g.fillStyle = "#000";
        g.fillRect(0, 0, canvas.width, canvas.height);
      }
      canvas.dataset.rect = rect ? JSON.stringify(rect) : "";
      if (!rect) return;
      g.strokeStyle = RECT_COLOUR;
      g.lineWidth = 3;
      g.strokeRect(rect.x * canvas.width + 1.5, rect.y * canvas.height + 1.5, rect.w * canvas.width - 3, rect.h * canvas.height - 3);
    }

    async function showFrame() {
      if (!current || !file) { frame = null; draw(); return; }
      try {
        frame = await grab(file, T.sourceSeconds(current, api.playhead()));
      } catch (e) {
        frame = null;
        previewError.textContent = errorText(e);
      }
      draw();
    }

    function refresh() {
      const e = C.selectedElement(api);
      const usable = e && e.type === "video";
      reframeB.disabled = keyB.disabled = !usable;
      if (!usable) {
        current = null; file = ""; rect = null;
        target.textContent = "Select a video clip to reframe it or find its key colour.";
        draw();
        return;
      }
      if (current && current.id === e.id) { current = e; return; }
      current = e; rect = null;
      target.textContent = e.name || e.id;
      C.fileOf(api, e).then((f) => { if (current && current.id === e.id) { file = f; showFrame(); } });
    }

    async function reframe() {
      const e = current;
      if (!e || !file) { say("No file for this clip.", true); return; }
      say("Sampling " + REFRAME_FRAMES + " frames of " + (e.name || e.id) + "\u2026");
      steps(REFRAME_FRAMES + 1);
      try {
        const frames = [];
        for (const t of T.sampleTimes(e, REFRAME_FRAMES)) {
          const f = await grab(file, t);
          frames.push({ rgba: Array.from(f.rgba), width: f.width, height: f.height, seconds: t });
          progress.value = String(frames.length);
        }
        say("Finding the subject\u2026");
        await paint();
        rect = await api.invoke("cv_infer_subject_crop", { args: { frames, targetAspect: aspect.value } });
        progress.value = progress.max;
        say(rect ? "Crop " + aspect.value + ": x " + rect.x.toFixed(3) + ", y " + rect.y.toFixed(3) + ", w " + rect.w.toFixed(3) + ", h " + rect.h.toFixed(3)
          : "No subject found");
      } catch (err) {
        rect = null;
        say(errorText(err), true);
      }
      steps(0);
      draw();
    }

    async function keyColour() {
      const e = current;
      if (!e || !file) { say("No file for this clip.", true); return; }
      const seconds = T.sourceSeconds(e, api.playhead());
      say("Finding the key colour at " + seconds.toFixed(2) + " s\u2026");
      await paint();
      try {
        const k = await api.invoke("cv_detect_background", { args: { mediaPath: file, seconds } });
        swatch.style.background = k ? k.color : "transparent";
        keyText.textContent = k ? k.color + " \u00b7 " + k.method + " \u00b7 tolerance " + k.tolerance.toFixed(2) : "No frame to read";
        keyText.dataset.color = k ? k.color : "";
        keyText.dataset.method = k ? k.method : "";
        say("");
      } catch (err) {
        say(errorText(err), true);
      }
    }

    if (players.audioPreview) players.audioPreview.onError((text) => { previewError.textContent = text ? "Audio preview: " + text : ""; });
    api.on("project", refresh);
    api.on("selection", refresh);
    let timer = null;
    api.on("playhead", () => {
      if (!current || (players.audioPreview && players.audioPreview.playing())) return;
      clearTimeout(timer);
      timer = setTimeout(showFrame, 150);
    });
    refresh();
  },
});
