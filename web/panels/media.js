// Panel: the project's media library. Import (file chooser or drop) stores each file under a new
// asset id with the facts ffmpeg reports; rows show name, kind, size, facts and a thumbnail made
// lazily for the rows in view; Insert puts an asset on the timeline, Remove takes it out of the
// library; "Upscale…" makes a larger copy of an image or a video on the device and adds it.
// Deleting the project with its media (the Projects dialog's "Delete project…") asks through the
// native prompt first.
import * as generationGates from "../lib/generation_gates.js";
import * as F from "../lib/media_facts.js";
import * as mediaList from "../lib/media_list.js";
import * as panels from "../lib/panels.js";
import { analysisPanel, clipFiles } from "./analysis.js";
import { generation } from "./generate.js";
import { clipMedia } from "../ui/clip_media.js";
import { el } from "../ui/dialogs.js";
import { learnFileName, userText } from "../ui/user_text.js";

const ROW = 56;  // px; only the rows in view are built

panels.register({
  id: "media", title: "Media", order: 40, eager: true,
  mount(host, api) {
    let selected = null;
    const entries = () => mediaList.entries();
    let picked = new Set();  // the assets chosen together (Ctrl+click adds or removes one)
    const thumbs = new Map();  // asset id -> URL, or "" while being made, "missing", "none"
    const picker = el("input", { type: "file", multiple: "", id: "media-file-input", class: "hidden" });
    const status = el("div", { class: "muted", id: "media-status" });
    const failures = el("ul", { class: "list", id: "media-failures" });
    const scroller = el("div", { class: "media-scroller", id: "media-list" });
    const spacer = el("div", { class: "media-spacer" });
    scroller.appendChild(spacer);
    const bar = el("div", { class: "actions" });
    bar.appendChild(el("button", { type: "button", id: "media-import", onclick: () => picker.click() }, "Import"));
    const insertB = el("button", { type: "button", id: "media-insert", onclick: () => insert() }, "Insert");
    const removeB = el("button", { type: "button", id: "media-remove", class: "danger", onclick: () => remove() }, "Remove");
    // Silence, smart cut and scene cuts of the selected asset, in the analysis panel.
    const analyseB = el("button", { type: "button", id: "media-analyse", onclick: () => analyse() }, "Analyse\u2026");
    const upscaleB = el("button", { type: "button", id: "media-upscale", onclick: () => openUpscale() }, "Upscale\u2026");
    bar.appendChild(insertB);
    bar.appendChild(analyseB);
    bar.appendChild(upscaleB);
    bar.appendChild(removeB);
    // The Upscale action: the model's row (why it cannot work here, with its Download), the
    // scales the device offers for the kind, and the run's progress.
    const upBox = el("div", { class: "subsection", id: "media-upscale-box", hidden: "" });
    const upScale = el("select", { id: "media-upscale-scale" });
    const upGo = el("button", { type: "button", id: "media-upscale-go" }, "Upscale");
    const upMsg = el("div", { class: "muted", id: "media-upscale-message" });
    let upRun = null, upModel = null;
    for (const n of [bar, upBox, picker, status, failures, scroller]) host.appendChild(n);

    const pid = () => api.projectId();
    const buttons = () => {
      insertB.disabled = removeB.disabled = !selected;
      const e = entries().find((x) => x.id === selected);
      analyseB.disabled = !e || (e.type !== "video" && e.type !== "audio");
      upscaleB.disabled = !e || (e.type !== "video" && e.type !== "image");
    };

    async function reload() {
      if (!pid()) return;
      let listed;
      try {
        listed = await api.invoke("load_project_media_index", { projectId: pid() });
      } catch (e) {
        listed = [];
        status.textContent = String(e);
      }
      if (selected && !listed.some((e) => e.id === selected)) selected = null;
      picked = new Set([...picked].filter((id) => listed.some((e) => e.id === id)));
      api.setMediaPaths && api.setMediaPaths(F.mediaPaths(listed));
      // The clips' pictures and the monitor follow the library (clip_media.js, frame_preview.js).
      mediaList.setEntries(listed);
      draw();
    }

    // ffmpeg's report of the bytes, through a temporary copy: its facts and what its streams
    // say the file is.
    async function probe(bytes, ext) {
      const path = await api.invoke("write_temp_media", { bytes, ext });
      const r = await api.invoke("execute_ffmpeg", { payload: { command: 'ffmpeg -hide_banner -i "' + path + '"' } });
      return { facts: F.parseReport(r.stderr || ""), kind: F.streamKind(r.stderr || "") };
    }
    function imageSize(blob) {
      return new Promise((resolve) => {
        const img = new Image();
        const url = URL.createObjectURL(blob);
        img.onload = () => { resolve({ width: img.naturalWidth, height: img.naturalHeight }); URL.revokeObjectURL(url); };
        img.onerror = () => { resolve({}); URL.revokeObjectURL(url); };
        img.src = url;
      });
    }

    // The panel's import road (the file chooser and drops hand it File objects).
    async function importFiles(files) {
      failures.textContent = "";
      let n = 0;
      for (const file of files) {
        status.textContent = "Importing " + (++n) + " of " + files.length + "\u2026";
        try {
          const buf = new Uint8Array(await file.arrayBuffer());
          const bytes = Array.from(buf);
          const ext = (/\.([A-Za-z0-9]+)$/.exec(file.name) || [])[1] || "bin";
          // The streams say what the file is; the name and type only when ffmpeg reads none.
          const probed = await probe(bytes, ext);
          const kind = probed.kind || F.kindOf(file.name, file.type);
          const facts = kind === "image" ? F.pictureFacts(await imageSize(file), probed.facts)
            : kind === "other" ? {} : probed.facts;
          const refused = F.refusal(file.name, kind, facts);
          if (refused) throw new Error(refused);
          const id = crypto.randomUUID();
          learnFileName(id, file.name);
          await api.invoke("save_project_media_file", { projectId: pid(), assetId: id, fileName: file.name,
            mimeType: file.type || "", bytes, metadata: F.entryFor(id, file, facts, kind) });
        } catch (e) {
          const why = userText(e);
          failures.appendChild(el("li", { class: "error" }, why.startsWith("not a media file: ") ? why : file.name + ": " + why));
        }
      }
      status.textContent = files.length ? "Imported " + (files.length - failures.children.length) + " of " + files.length + "." : "";
      await reload();
    }

    // Made once per asset and shared with the timeline's clips.
    async function thumbnail(e) {
      if (thumbs.has(e.id)) return;
      thumbs.set(e.id, "");
      thumbs.set(e.id, await clipMedia.url(e));
      draw();
    }

    function facts(e) {
      const out = [e.type, F.sizeText(e.size)];
      if (e.duration !== undefined) out.push(e.duration.toFixed(1) + " s");
      if (e.width && e.height) out.push(e.width + "\u00d7" + e.height);
      return out.join(" \u00b7 ");
    }

    function draw() {
      spacer.style.height = entries().length * ROW + "px";
      for (const r of Array.from(scroller.querySelectorAll(".media-row"))) r.remove();
      if (!entries().length) {
        const empty = el("div", { class: "media-row muted" }, "No media yet: import files or drop them here.");
        empty.style.top = "0px";
        scroller.appendChild(empty);
        buttons();
        return;
      }
      const first = Math.max(0, Math.floor(scroller.scrollTop / ROW) - 3);
      const last = Math.min(entries().length, first + Math.ceil((scroller.clientHeight || 400) / ROW) + 6);
      for (let i = first; i < last; i++) {
        const e = entries()[i];
        const row = el("div", { class: "media-row" + (e.id === selected || picked.has(e.id) ? " selected" : ""), onclick: (ev) => {
          if (ev.ctrlKey || ev.metaKey) { if (picked.has(e.id)) picked.delete(e.id); else picked.add(e.id); } else picked = new Set([e.id]);
          selected = picked.has(e.id) ? e.id : [...picked][0] || null;
          draw();
        } });
        row.dataset.assetId = e.id;
        row.style.top = i * ROW + "px";
        const t = thumbs.get(e.id);
        const box = el("div", { class: "media-thumb" }, t === "missing" ? "missing" : e.type === "audio" ? "\u266a" : "");
        if (t && t !== "missing" && t !== "none") box.appendChild(el("img", { src: t, alt: "" }));
        row.appendChild(box);
        const text = el("div", { class: "media-text" });
        text.appendChild(el("div", {}, e.name));
        text.appendChild(el("div", { class: "muted" }, facts(e)));
        row.appendChild(text);
        scroller.appendChild(row);
        if (t === undefined) thumbnail(e);
      }
      buttons();
    }

    function insert() {
      const e = entries().find((x) => x.id === selected);
      if (e) api.apply(F.insertCommand(e, api.playhead()));
    }
    function analyse() {
      const e = entries().find((x) => x.id === selected);
      if (!e) return;
      panels.show("analysis");
      if (analysisPanel) analysisPanel.analyseAsset(e);
    }
    function openUpscale() {
      const e = entries().find((x) => x.id === selected);
      if (!e) return;
      const G = generationGates, gen = generation;
      if (!upRun) {
        upRun = gen.runLine("media-upscale", "");
        upModel = gen.modelView(api, "real_esrgan_x4", (r) => { upGo.disabled = !r || r.state !== "ready"; });
        upBox.append(upModel.box, el("label", {}, "Scale "), upScale, upGo, ...upRun.nodes, upMsg);
        upGo.addEventListener("click", () => upscale());
      }
      upScale.textContent = "";
      for (const n of G.upscaleChoices(e.type)) upScale.appendChild(el("option", { value: String(n) }, n + "\u00d7"));
      upBox.dataset.assetId = e.id;
      upMsg.className = "muted";
      upMsg.textContent = e.name;
      upBox.hidden = false;
      gen.refreshModels(api);
    }
    async function upscale() {
      const e = entries().find((x) => x.id === upBox.dataset.assetId);
      if (!e) return;
      upGo.disabled = true;
      upMsg.className = "muted";
      upMsg.textContent = "Upscaling " + e.name + "\u2026";
      upRun.start();
      try {
        const out = await api.invoke("upscale_local", { inputPath: e.localPath, scale: Number(upScale.value), kind: e.type });
        await importPath(out, e.mimeType);
        upMsg.textContent = "Added " + out.split("/").pop() + " to the media.";
      } catch (err) {
        upMsg.className = "error-text";
        upMsg.textContent = userText(err);
      } finally {
        upRun.stop();
        upGo.disabled = false;
      }
    }
    // A file on the disk becomes an asset, read through a temporary copy.
    async function importPath(path, type) {
      const C = clipFiles;
      const name = path.split("/").pop();
      const ext = (/\.([A-Za-z0-9]+)$/.exec(name) || [])[1] || "bin";
      const tmp = await api.invoke("write_temp_media", { bytes: [], ext });
      const r = await api.invoke("execute_ffmpeg", { payload: { command:
        "ffmpeg -y -nostdin -i " + C.shellQuote(path) + " -c copy " + C.shellQuote(tmp) } });
      if (!r.success) throw new Error("could not read " + path);
      const m = await api.invoke("read_temp_media", { path: tmp });
      await importFiles([new File([C.bytesOf(m)], name, { type: m.content_type || type || "" })]);
    }
    async function remove() {
      if (!selected) return;
      try {
        await api.invoke("remove_project_media_asset", { projectId: pid(), assetId: selected });
      } catch (e) { status.textContent = String(e); }
      thumbs.delete(selected);
      await reload();
    }
    async function deleteProject() {
      const p = api.project();
      const name = (p && p.metadata && p.metadata.name) || "Untitled project";
      const yes = await api.invoke("confirm_delete_project", { payload: { title: "Delete project?",
        message: "\u201c" + name + "\u201d and its " + entries().length + " media file" + (entries().length === 1 ? "" : "s") + " will be deleted." } });
      if (!yes) return false;
      for (const e of entries()) {
        try { await api.invoke("remove_project_media_asset", { projectId: pid(), assetId: e.id }); } catch (err) { /* reported by the list */ }
      }
      await api.deleteProject();
      return true;
    }

    picker.addEventListener("change", () => { const f = Array.from(picker.files); picker.value = ""; importFiles(f); });
    host.addEventListener("dragover", (ev) => ev.preventDefault());
    host.addEventListener("drop", (ev) => { ev.preventDefault(); importFiles(Array.from(ev.dataTransfer.files)); });
    scroller.addEventListener("scroll", () => draw());
    let shown = null;
    api.on("project", () => { if (pid() !== shown) { shown = pid(); thumbs.clear(); selected = null; picked = new Set(); reload(); } });
    shown = pid();
    reload();
    mediaList.attach({ importFiles, importPath, reload, deleteProject,
      selectedEntry: () => entries().find((x) => x.id === selected) || null,
      selectedIds: () => entries().filter((e) => picked.has(e.id)).map((e) => e.id) });
  },
});
