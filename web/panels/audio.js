// Panel: audio jobs on the selected audio or video clip's file, or on the audio or video asset
// selected in the media panel: stem separation, voice isolation, the voice changer and, after a
// separation, a new mix of its stems (the changer and the stems' sliders in audio_voice.js).
// Running jobs are listed with their latest log line and a Cancel button; every result is
// added to the project's media.
import * as A from "../lib/audio_jobs.js";
import * as mediaList from "../lib/media_list.js";
import * as panels from "../lib/panels.js";
import { clipFiles } from "./analysis.js";
import { stemMixer, voiceChanger } from "./audio_voice.js";
import * as dialogs from "../ui/dialogs.js";

const { el } = dialogs;

function text(e) { return String(e && e.message ? e.message : e); }
// The selected clip and the file behind it, as the analysis tools find them.
const { selectedElement, sourceOf, labelOf, fileField } = clipFiles;

panels.register({
  id: "audio", title: "Audio", order: 27,
  mount(host, api) {
    const jobs = A.create();
    const target = el("div", { class: "muted", id: "audio-target" });
    const path = el("input", { type: "text", id: "audio-path", placeholder: "Audio or video file" });
    const field = fileField(path);
    const buttons = {
      separate: el("button", { type: "button", id: "audio-separate", onclick: () => separate("separate") }, "Separate stems"),
      isolate: el("button", { type: "button", id: "audio-isolate", onclick: () => separate("isolate") }, "Isolate voice"),
      voice: el("button", { type: "button", id: "audio-voice", onclick: () => { voiceBox.hidden = !voiceBox.hidden; } }, "Voice changer\u2026"),
    };
    const voice = voiceChanger(() => changeVoice());
    const voiceBox = voice.box;

    const status = el("div", { id: "audio-status" });
    const jobList = el("ul", { class: "list", id: "audio-jobs" });
    const stemsBox = el("div", { id: "audio-stems" });
    host.appendChild(el("div", { class: "section-title" }, "Audio of the selected clip or media"));
    for (const n of [target, path, el("div", {}, ""), buttons.separate, buttons.isolate, buttons.voice, voiceBox, status,
                     el("div", { class: "section-title" }, "Jobs"), jobList, stemsBox]) host.appendChild(n);

    let source = null;  // { id, name } of what the path belongs to
    function refresh() {
      const e = selectedElement(api);
      let pick = null;
      if (e && (e.type === "audio" || e.type === "video")) {
        pick = { id: "el:" + e.id, name: labelOf(e), file: () => sourceOf(api, e) };
      } else {
        const m = mediaList.ready() ? mediaList.selectedEntry() : null;
        if (m && (m.type === "audio" || m.type === "video")) pick = { id: "media:" + m.id, name: m.name, file: async () => ({ path: m.localPath, name: m.name }) };
      }
      if (!pick) {
        if (source) field.show(null);
        source = null;
        target.textContent = "Select an audio or video clip, or an audio or video asset in Media.";
      } else if (!source || source.id !== pick.id) {
        source = pick;
        target.textContent = pick.name;
        field.show(null);
        pick.file().then((f) => { if (source === pick && !path.value) field.show(f); });
      }
      const usable = !!source || !!path.value.trim();
      for (const b of Object.values(buttons)) b.disabled = !usable;
    }
    path.addEventListener("input", refresh);

    function drawJobs() {
      jobList.textContent = "";
      for (const r of jobs.rows()) {
        const li = el("li", { class: "audio-job " + r.state });
        li.dataset.state = r.state;
        li.appendChild(el("div", {}, r.label + ": " + r.name));
        li.appendChild(el("div", { class: r.state === "failed" ? "error" : "muted" }, A.statusText(r)));
        if (A.cancellable(r)) {
          li.appendChild(el("button", { type: "button", class: "audio-cancel", onclick: () => {
            api.invoke("cancel_audio_ml_job", { jobId: r.jobId }).catch((err) => { status.textContent = text(err); });
          } }, "Cancel"));
        }
        jobList.appendChild(li);
      }
    }

    // A result file becomes a media asset of the project, through the media panel's import.
    async function addToMedia(file) {
      if (mediaList.ready()) await mediaList.importPath(file, "audio/wav");
    }
    async function addAll(files) {
      for (const f of files) {
        try { await addToMedia(f); } catch (err) { status.textContent = text(err); status.className = "error"; return; }
      }
      status.className = "";
      status.textContent = "Added " + files.map(A.baseName).join(", ") + " to the media.";
    }

    // Runs one job command; its row ends with the command's answer.
    async function run(action, name, command, args) {
      const row = jobs.start(action, name);
      drawJobs();
      try {
        const answer = await api.invoke(command, args);
        jobs.finish(row, null);
        drawJobs();
        return answer;
      } catch (err) {
        jobs.finish(row, text(err));
        drawJobs();
        return null;
      }
    }

    function file() {
      const f = field.path();
      if (!f) { status.textContent = "No file: select a clip or type its path."; status.className = "error"; }
      return f;
    }

    async function separate(action) {
      const f = file();
      if (!f) return;
      const name = source ? source.name : A.baseName(f);
      status.textContent = "";
      if (action === "isolate") {
        const r = await run("isolate", name, "isolate_voice", { audioPath: f });
        if (r) await addAll([r.vocalsPath]);
        return;
      }
      const m = await run("separate", name, "separate_stems", { audioPath: f });
      if (!m) return;
      showStems(m);
      await addAll(A.stemOrder(m.stems).map((n) => m.stems[n]));
    }

    function showStems(m) {
      stemMixer(stemsBox, m, async (gains) => {
        const r = await run("mix", A.baseName(m.stemsDir || "stems"), "set_stem_mix", A.mixArgs(m.stemsDir, gains));
        if (r) await addAll([r.outputPath]);
      });
    }

    async function changeVoice() {
      const f = file();
      if (!f) return;
      const request = voice.request();
      const r = await run("voice", source ? source.name : A.baseName(f), "apply_voice_changer", { audioPath: f, request });
      if (r) await addAll([r.outputPath]);
    }

    api.listen("audio_ml:progress", ({ payload }) => { if (jobs.progress(payload)) drawJobs(); });
    api.on("project", refresh);
    api.on("selection", refresh);
    host.addEventListener("mouseenter", refresh);
    refresh();
    drawJobs();
  },
});
