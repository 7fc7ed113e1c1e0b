// Panel: the project's media library. Import (file chooser or drop) stores each file under a new
// asset id with the facts ffmpeg reports; rows show name, kind, size, facts and a thumbnail made
// lazily for the rows in view; Insert puts an asset on the timeline, Remove takes it out of the
// library; "Upscale…" makes a larger copy of an image or a video on the device and adds it
// (media_upscale.js). The import itself is in media_import.js.
// Deleting the project with its media (the Projects dialog's "Delete project…") asks through the
// native prompt first.
import * as F from "../lib/media_facts.js";
import * as mediaList from "../lib/media_list.js";
import * as panels from "../lib/panels.js";
import { analysisPanel } from "./analysis.js";
import { mediaImport } from "./media_import.js";
import { mediaUpscale } from "./media_upscale.js";
import { clipMedia } from "../ui/clip_media.js";
import { el } from "../ui/dialogs.js";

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
    const { importFiles, importPath } = mediaImport(api, status, failures, () => reload());
    const up = mediaUpscale(api, entries, importPath);
    for (const n of [bar, up.box, picker, status, failures, scroller]) host.appendChild(n);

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
      if (e) up.open(e);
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
