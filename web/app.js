// The editor page: the open project (kept in IndexedDB, edited through the edit queue), its
// scenes, the timeline, the inspector, the panel area, the project list and the settings.
//
// Structure: web/lib/ holds pure logic (tested with node), web/ui/ the big views, web/panels/
// one module per tab of the panel area (see lib/panels.js for how a panel registers), and this
// file wires them together. The document travels as text: each request is built around the
// project text of the last answer (lib/edit_queue.js), and the page parses answers only to show.
import * as analysisMarks from "./lib/analysis_marks.js";
import * as answerText from "./lib/answer_text.js";
import * as editQueue from "./lib/edit_queue.js";
import * as mediaList from "./lib/media_list.js";
import * as numberLimits from "./lib/number_limits.js";
import * as panels from "./lib/panels.js";
import * as store from "./lib/store.js";
import * as M from "./lib/timeline_math.js";
import { assistant } from "./panels/assistant.js";
import { mountAudioPreview } from "./ui/audio_preview.js";
import { clipMedia, startClipMedia } from "./ui/clip_media.js";
import { clipTimes } from "./ui/clip_times.js";
import { clipWaveforms } from "./ui/clip_waveforms.js";
import * as dialogs from "./ui/dialogs.js";
import { mountExportDialog } from "./ui/export_dialog.js";
import { mountFramePreview } from "./ui/frame_preview.js";
import { mountHelp } from "./ui/help.js";
import { createInspector } from "./ui/inspector.js";
import { mountLayout } from "./ui/layout.js";
import { players } from "./ui/players.js";
import { openSettings } from "./ui/settings.js";
import { createTimeline } from "./ui/timeline.js";
import { pageUi } from "./ui/page_ui.js";
import { timelineOverlays } from "./ui/timeline_draw.js";
import { mountTransitions } from "./ui/transitions.js";
import { nameClipsWith, userText } from "./ui/user_text.js";
// The panels, each registering its tab as it loads (tabs of one order keep the order they load in).
import "./panels/project_settings.js";
import "./panels/bookmarks.js";
import "./panels/media.js";
import "./panels/browsers.js";
import "./panels/analysis.js";
import "./panels/audio.js";
import "./panels/proxies.js";
import "./panels/render_queue.js";
import "./panels/search.js";
import "./panels/frame_tools.js";
import "./panels/models.js";
import "./panels/generate.js";

const ipc = window.__VORNELO__;
const $ = (id) => document.getElementById(id);

function uuid() {
  if (window.crypto && crypto.randomUUID) return crypto.randomUUID();
  const b = new Uint8Array(16);
  crypto.getRandomValues(b);
  b[6] = (b[6] & 15) | 64; b[8] = (b[8] & 63) | 128;
  const h = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return h.slice(0, 8) + "-" + h.slice(8, 12) + "-" + h.slice(12, 16) + "-" + h.slice(16, 20) + "-" + h.slice(20);
}

function newProjectText(name) {
  const now = new Date().toISOString();
  const sceneId = uuid();
  return JSON.stringify({
    metadata: { id: uuid(), name: name || "Untitled project", duration: 0, createdAt: now, updatedAt: now },
    scenes: [{ id: sceneId, name: "Scene 1", isMain: true, createdAt: now, updatedAt: now, bookmarks: [],
      tracks: { overlay: [], main: { type: "video", id: uuid(), name: "Main", elements: [] }, audio: [] } }],
    currentSceneId: sceneId,
    settings: { fps: { numerator: 30, denominator: 1 }, canvasSize: { width: 1920, height: 1080 }, background: { type: "color", color: "#000000" } },
    version: 1,
  });
}

const ui = {
  project: null, projectId: null, canUndo: false, canRedo: false, selection: [], queue: null, store: null,
  answers: [], saving: Promise.resolve(), listeners: { project: [], selection: [], playhead: [] }, pendingKey: null, lastTiming: null,
};

// The open scene's clips are named in the texts shown by their labels (ui/user_text.js).
nameClipsWith((known) => {
  const s = currentScene();
  if (s) for (const r of timeline.rowsOf(s)) for (const el of r.track.elements) if (!known.has(el.id)) known.set(el.id, timeline.label(el));
});

// Status line. Texts come from the back end's answers and the page's own checks; a typed key
// never reaches it.
function status(text, isError) {
  $("status-text").textContent = isError ? userText(text || "") : text || "";
  $("status").className = isError ? "error" : "";
}

function emit(name) { for (const f of ui.listeners[name]) { try { f(); } catch (e) { console.error(e); } } }

function currentScene() {
  const p = ui.project;
  if (!p || !Array.isArray(p.scenes)) return null;
  return p.scenes.find((s) => s && s.id === p.currentSceneId) || null;
}
function fps() {
  const s = ui.project && ui.project.settings;
  return s && s.fps ? s.fps : { numerator: 30, denominator: 1 };
}

function find(ref) {
  const s = currentScene();
  if (!s) return null;
  for (const r of timeline.rowsOf(s)) {
    if (ref.trackId && r.track.id !== ref.trackId) continue;
    const element = r.track.elements.find((e) => e.id === ref.elementId);
    if (element) return { element, track: r.track };
  }
  return null;
}

// --- The open project and its queue -------------------------------------------------------

function save() {
  if (!ui.store || !ui.queue) return;
  const id = ui.projectId, text = ui.queue.projectText(), name = (ui.project.metadata && ui.project.metadata.name) || "Untitled project";
  ui.saving = ui.saving.then(() => ui.store.put(id, name, text)).then(() => ui.store.setLast(id))
    .catch((e) => status("The project could not be kept: " + e, true));
}

function show(answer) {
  ui.project = answer.project;
  if (typeof answer.canUndo === "boolean") { ui.canUndo = answer.canUndo; ui.canRedo = answer.canRedo; }
  if (answer.selection) ui.selection = answer.selection.selectedElements.slice();
  ui.selection = ui.selection.filter((s) => find(s));
  render();
}

function openText(id, text, opening) {
  ui.projectId = id;
  ui.selection = [];
  ui.canUndo = false; ui.canRedo = false;
  const queue = editQueue.createEditQueue({
    projectText: text, projectId: id,
    send: (cmd, body) => ipc.invokeRaw(cmd, body),
    onAnswer: (r) => {
      if (queue !== ui.queue) return;
      ui.answers.push({ cmd: r.cmd, ok: true });
      show(r.answer);
      if (!r.job.quiet) status("");
      save();
      if (ui.pendingKey !== null) {
        const t0 = ui.pendingKey, t1 = performance.now(), tm = r.times;
        ui.pendingKey = null;
        timeline.painted().then(() => {
          ui.lastTiming = { applied: t1 - t0, painted: performance.now() - t0, call: tm.answered - tm.built,
            parse: tm.parsed - tm.answered, cut: tm.cut - tm.parsed, show: t1 - tm.cut };
        });
      }
    },
    onError: (e) => {
      if (queue !== ui.queue) return;
      ui.answers.push({ cmd: e.cmd, ok: false, error: e.error });
      ui.pendingKey = null;
      status(e.error, true);
      if (/^invalid project: /.test(e.error) && ui.store) {
        ui.store.markUnreadable(id, e.error);
        ui.unreadable = e.error;
      }
    },
  });
  ui.queue = queue;
  ui.unreadable = null;
  ui.project = JSON.parse(text);
  render();
  timeline.fit();
  // The first call reads the document (an empty batch, outside the history): a document the
  // back end cannot read is found now, and kept as it is.
  const first = queue.apply({ type: "batch", payload: { commands: [] } }, true);
  first.then((r) => { if (r) r.job.quiet = true; if (r && opening) status(opening); });
  return first;
}

async function openProject(id) {
  if (ui.queue) await ui.queue.drained();
  await ui.saving;
  const rec = ui.store ? await ui.store.get(id) : null;
  if (!rec) { status("That project is no longer there.", true); return null; }
  if (rec.unreadable) { status("This project cannot be read: " + rec.unreadable, true); return null; }
  const r = await openText(id, rec.text, "Opened \u201c" + rec.name + "\u201d. Undo history starts afresh in this session.");
  if (r && ui.store) ui.store.setLast(id);
  return r;
}

async function createProject(name) {
  if (ui.queue) await ui.queue.drained();
  const text = newProjectText(name);
  const id = JSON.parse(text).metadata.id;
  const r = await openText(id, text);
  await ui.saving;
  return r;
}

// A project from elsewhere (a file the user picked, or a test's fixture): stored, then opened.
async function importProject(text) {
  const at = answerText.memberText(text, "metadata");
  const meta = at ? JSON.parse(at) : {};
  if (typeof meta.id !== "string") { status("That is not a project document.", true); return null; }
  if (ui.queue) await ui.queue.drained();
  if (ui.store) await ui.store.put(meta.id, meta.name || "Imported project", text);
  return openText(meta.id, text);
}

async function renameProject(id, name) {
  const rewrite = (text) => {
    const meta = answerText.memberText(text, "metadata");
    const renamed = meta && answerText.replaceMember(meta, "name", JSON.stringify(name));
    return renamed ? answerText.replaceMember(text, "metadata", renamed) : text;
  };
  if (id === ui.projectId) {
    await ui.queue.rewrite(rewrite);
    ui.project = JSON.parse(ui.queue.projectText());
    save();
    render();
  } else if (ui.store) {
    const rec = await ui.store.get(id);
    if (rec && !rec.unreadable) await ui.store.put(id, name, rewrite(rec.text));
  }
  await ui.saving;
}

// `fresh`: the open project is followed by a new empty one rather than the next in the list.
async function deleteProject(id, fresh) {
  if (!ui.store) return;
  await ui.store.remove(id);
  ipc.invoke("editor_evict_history", { args: { projectId: id } }).catch(() => {});
  if (id === ui.projectId && fresh) {
    await createProject();
  } else if (id === ui.projectId) {
    const rest = (await ui.store.list()).filter((p) => !p.unreadable);
    if (rest.length) await openProject(rest[0].id); else await createProject();
  }
}

// --- Edits ---------------------------------------------------------------------------------

function apply(command) {
  if (!ui.queue) return Promise.resolve(null);
  if (ui.unreadable) { status("This project cannot be read, so it cannot be edited: " + ui.unreadable, true); return Promise.resolve(null); }
  return ui.queue.apply(command);
}
function undo() { return ui.queue ? ui.queue.undo() : null; }
function redo() { return ui.queue ? ui.queue.redo() : null; }

function refs() { return ui.selection.filter((s) => find(s)); }
function needSelection(min) {
  const r = refs();
  if (r.length < (min || 1)) { status(min > 1 ? "Select at least " + min + " clips." : "Select a clip first.", true); return null; }
  return r;
}
function eachSelected(make) {
  const r = needSelection();
  if (!r) return;
  const cmds = r.map((ref) => make(ref, find(ref).element)).filter(Boolean);
  apply(cmds.length === 1 ? cmds[0] : { type: "batch", payload: { commands: cmds } });
}

const commands = {
  addText: () => apply(() => {
    const s = currentScene();
    let n = 0;
    if (s) for (const r of timeline.rowsOf(s)) for (const e of r.track.elements) if (e.type === "text") n++;
    return { type: "addText", payload: { startTime: timeline.state.playhead, duration: 3000000, content: "Text " + (n + 1) } };
  }),
  split: () => {
    const t = timeline.state.playhead;
    let r = refs().filter((ref) => { const e = find(ref).element; return e.startTime < t && t < e.startTime + e.duration; });
    if (!r.length && !ui.selection.length) {
      const s = currentScene();
      r = [];
      if (s) for (const row of timeline.rowsOf(s)) for (const e of row.track.elements) if (e.startTime < t && t < e.startTime + e.duration) r.push({ trackId: row.track.id, elementId: e.id });
    }
    if (!r.length) { status("No clip under the playhead to split.", true); return; }
    apply({ type: "splitElements", payload: { elements: r, splitTime: t, retainSide: "both" } });
  },
  del: () => { const r = needSelection(); if (r) apply({ type: "deleteElements", payload: { elements: r } }); },
  duplicate: () => { const r = needSelection(); if (r) apply({ type: "duplicateElements", payload: { elements: r } }); },
  closeGap: () => { const r = needSelection(); if (r) apply({ type: "closeGap", payload: { trackId: r[0].trackId } }); },
  group: () => { const r = needSelection(2); if (r) apply({ type: "groupElements", payload: { elements: r } }); },
  ungroup: () => { const r = needSelection(); if (r) apply({ type: "ungroupElements", payload: { elementId: r[0].elementId, trackId: r[0].trackId } }); },
  align: (alignment) => { const r = needSelection(); if (r) apply({ type: "alignElements", payload: { elements: r, alignment } }); },
  fade: (direction) => eachSelected((ref, e) => ({ type: "fadeElement", payload: Object.assign({}, ref, { duration: Math.min(1000000, e.duration), direction }) })),
  speed: async () => {
    if (!needSelection()) return;
    const v = await dialogs.prompt("Change speed", "Speed (1 is normal, 2 is twice as fast)", "1",
      (s) => (numberLimits.read(s, numberLimits.LIMITS.speed) !== null ? null : "Type a number from 0.01 to 100, such as 0.5 or 2."));
    if (v !== null) eachSelected((ref) => ({ type: "changeSpeed", payload: Object.assign({}, ref, { speed: parseFloat(v) }) }));
  },
  reverse: () => eachSelected((ref) => ({ type: "reverseClip", payload: ref })),
  freeze: () => eachSelected((ref, e) => ({ type: "freezeFrame", payload: Object.assign({}, ref, {
    sourceTimeSeconds: Math.max(0, timeline.state.playhead - e.startTime + (e.trimStart || 0)) / 1e6, holdDurationSeconds: 2 }) })),
  detach: () => eachSelected((ref) => ({ type: "detachAudio", payload: ref })),
  mute: () => eachSelected((ref, e) => ({ type: "setElementMuted", payload: Object.assign({}, ref, { muted: !timeline.isMuted(e) }) })),
  loop: () => eachSelected((ref, e) => ({ type: "setElementLoop", payload: Object.assign({}, ref, { enabled: !timeline.isLooped(e) }) })),
  bookmark: () => apply({ type: "addBookmark", payload: { time: timeline.state.playhead } }),
};

// --- Rendering -----------------------------------------------------------------------------

// The playhead, shown as a timecode and in seconds.
function showPlayhead(t) {
  timeline.setPlayhead(t);
  $("timecode").textContent = M.timecode(t, fps());
  $("playhead-seconds").textContent = (t / M.TICKS).toFixed(2) + " s";
  emit("playhead");
}

// The selection from the timeline, a title's double click or the assistant: references no
// longer on the scene are dropped, and the inspector shows what remains.
function select(list) {
  ui.selection = (list || []).filter((s) => find(s));
  emit("selection"); inspector.render(); renderButtons(); timeline.schedule();
}

const timeline = createTimeline({
  scene: currentScene, fps, selection: () => ui.selection, apply, uuid, status,
  select: (list) => select(list),
  setPlayhead: (t) => showPlayhead(t),
  focus: () => { if (document.activeElement && document.activeElement.blur) document.activeElement.blur(); },
});

const panelApi = {
  project: () => ui.project, scene: currentScene, fps, apply, status, selection: () => ui.selection,
  // A refusal and an event's error reach the panels with their files named.
  invoke: (cmd, args) => ipc.invoke(cmd, args).catch((e) => { throw userText(e); }),
  listen: (event, fn) => ipc.listen(event, (ev) => {
    const p = ev && ev.payload;
    fn(p && typeof p === "object" && typeof p.error === "string" ? Object.assign({}, ev, { payload: Object.assign({}, p, { error: userText(p.error) }) }) : ev);
  }),
  on: (name, fn) => { ui.listeners[name].push(fn); },
  setPlayhead: (t) => showPlayhead(t),
  playhead: () => timeline.state.playhead,
  select: (list) => select(list),
  // One edit, undo or redo through the queue, answering { ok, error? } with the editor's text.
  edit: (kind, command) => new Promise((resolve) => {
    if (!ui.queue) { resolve({ ok: false, error: "No project is open." }); return; }
    if (ui.unreadable) { resolve({ ok: false, error: "This project cannot be read, so it cannot be edited: " + ui.unreadable }); return; }
    let error = null;
    const onFail = (e) => { error = e; };
    const p = kind === "undo" ? ui.queue.undo(onFail) : kind === "redo" ? ui.queue.redo(onFail) : ui.queue.apply(command, false, onFail);
    p.then((r) => resolve(r ? { ok: true } : { ok: false, error: error || "The editor made no change." }));
  }),
  projectId: () => ui.projectId,
  deleteProject: () => deleteProject(ui.projectId, true),
  redraw: () => timeline.schedule(),
  findElement: (ref) => find(ref),
  transitionDialog: (type) => transitions.dialog(type),
};
const transitions = mountTransitions(panelApi, timeline);
timelineOverlays.push((ctx, rowTop, rowHeight) => transitions.draw(ctx, rowTop, rowHeight));
const inspector = createInspector($("inspector"), Object.assign({}, panelApi, {
  find, colour: (k) => timeline.colours[k] || "#777", label: timeline.label, isMuted: timeline.isMuted, trackName: timeline.trackName,
}));

function renderButtons() {
  const has = refs().length > 0;
  for (const id of ["delete", "duplicate", "close-gap", "ungroup", "align", "fade-in", "fade-out", "speed", "reverse", "freeze", "detach", "mute", "loop", "transition"]) $(id).disabled = !has;
  $("group").disabled = refs().length < 2;
  $("undo").disabled = !ui.canUndo;
  $("redo").disabled = !ui.canRedo;
}

function render() {
  const p = ui.project;
  if (!p) return;
  const name = (p.metadata && p.metadata.name) || "Untitled project";
  $("project-name").textContent = name;
  document.title = name + " \u2014 Vornelo";
  const scenes = $("scenes");
  scenes.textContent = "";
  const list = Array.isArray(p.scenes) ? p.scenes : [];
  for (const s of list) {
    const li = document.createElement("li");
    li.textContent = s.name;
    li.dataset.sceneId = s.id;
    if (s.id === p.currentSceneId) li.className = "current";
    li.addEventListener("click", () => { if (s.id !== ui.project.currentSceneId) apply({ type: "setActiveScene", payload: { sceneId: s.id } }); });
    scenes.appendChild(li);
  }
  const scene = currentScene();
  if (document.activeElement !== $("scene-name")) $("scene-name").value = scene ? scene.name : "";
  $("delete-scene").disabled = list.length < 2 || !scene;
  $("history").textContent = (ui.canUndo ? "can undo" : "nothing to undo") + " \u00b7 " + (ui.canRedo ? "can redo" : "nothing to redo");
  $("timecode").textContent = M.timecode(timeline.state.playhead, fps());
  $("playhead-seconds").textContent = (timeline.state.playhead / M.TICKS).toFixed(2) + " s";
  renderButtons();
  inspector.render();
  emit("project");
  timeline.changed();
}

// --- Project list ----------------------------------------------------------------------------

async function openProjects() {
  const { el, open, confirm, prompt } = dialogs;
  const list = ui.store ? await ui.store.list() : [];
  open((d, close) => {
    d.id = "projects-dialog";
    d.appendChild(el("h2", {}, "Projects"));
    const table = el("table");
    for (const p of list) {
      const tr = el("tr", { class: "project-row" + (p.id === ui.projectId ? " current" : "") });
      tr.dataset.projectId = p.id;
      const name = el("td");
      name.appendChild(el("div", {}, p.name));
      if (p.unreadable) {
        name.appendChild(el("span", { class: "badge bad" }, "cannot be read"));
        name.appendChild(el("div", { class: "error-text" }, p.unreadable));
      } else name.appendChild(el("div", { class: "muted small" }, p.updatedAt ? "changed " + new Date(p.updatedAt).toLocaleString() : ""));
      tr.appendChild(name);
      const acts = el("td");
      const openB = el("button", { type: "button", class: "project-open" }, "Open");
      openB.disabled = !!p.unreadable || p.id === ui.projectId;
      openB.addEventListener("click", async () => { close(); await openProject(p.id); });
      const ren = el("button", { type: "button", class: "project-rename" }, "Rename");
      ren.disabled = !!p.unreadable;
      ren.addEventListener("click", async () => {
        close();
        const n = await prompt("Rename project", "Name", p.name, (v) => (v.trim() ? null : "The name cannot be empty."));
        if (n !== null) await renameProject(p.id, n.trim());
        openProjects();
      });
      const del = el("button", { type: "button", class: "danger project-delete" }, "Delete");
      del.addEventListener("click", async () => {
        close();
        if (await confirm("Delete project", "Delete \u201c" + p.name + "\u201d? This cannot be undone.", "Delete")) await deleteProject(p.id);
        openProjects();
      });
      acts.appendChild(openB); acts.appendChild(ren); acts.appendChild(del);
      tr.appendChild(acts);
      table.appendChild(tr);
    }
    d.appendChild(table);
    const a = el("div", { class: "actions" });
    // The open project and its media files, after the question.
    a.appendChild(el("button", { type: "button", id: "projects-delete-current", class: "danger", onclick: async () => {
      close();
      if (mediaList.ready() && !(await mediaList.deleteProject())) openProjects();
    } }, "Delete project\u2026"));
    a.appendChild(el("button", { type: "button", id: "project-new", class: "primary", onclick: async () => { close(); await createProject(); } }, "New project"));
    a.appendChild(el("button", { type: "button", id: "projects-close", onclick: () => close() }, "Close"));
    d.appendChild(a);
  });
}

// --- Wiring ----------------------------------------------------------------------------------

const click = (id, fn) => $(id).addEventListener("click", fn);
click("add-text", commands.addText);
click("split", commands.split);
click("delete", commands.del);
click("duplicate", commands.duplicate);
click("close-gap", commands.closeGap);
click("group", commands.group);
click("ungroup", commands.ungroup);
click("fade-in", () => commands.fade("in"));
click("fade-out", () => commands.fade("out"));
click("speed", commands.speed);
click("reverse", commands.reverse);
click("freeze", commands.freeze);
click("detach", commands.detach);
click("mute", commands.mute);
click("loop", commands.loop);
click("bookmark", commands.bookmark);
click("transition", () => transitions.dialog());
// A double click on a title opens its text in the inspector: on the timeline the title
// clicked, on the monitor the title shown at the playhead (the topmost one).
function editTitle(ref) {
  if (!ref || find(ref).element.type !== "text") return;
  if (!ui.selection.some((s) => s.elementId === ref.elementId)) select([ref]);
  if (!inspector.focusText()) status("The title cannot be edited here.", true);
}
$("tl-canvas").addEventListener("dblclick", () => { const r = refs(); if (r.length === 1) editTitle(r[0]); });
$("preview").addEventListener("dblclick", (ev) => {
  if (ev.target.tagName !== "CANVAS") return;
  const s = currentScene(), t = timeline.state.playhead;
  if (!s) return;
  for (const row of timeline.rowsOf(s)) {
    const e = row.track.elements.find((x) => x.type === "text" && !x.hidden && x.startTime <= t && t < x.startTime + x.duration);
    if (e) { editTitle({ trackId: row.track.id, elementId: e.id }); return; }
  }
});
click("undo", undo);
click("redo", redo);
click("zoom-in", () => timeline.zoomBy(1.5));
click("zoom-out", () => timeline.zoomBy(1 / 1.5));
click("zoom-fit", () => timeline.fit());
click("snap", () => { const on = !timeline.state.snapping; timeline.setSnapping(on); $("snap").classList.toggle("on", on); });
click("projects-btn", openProjects);
click("settings-btn", () => openSettings(ipc, status));
mountHelp((cmd, args) => ipc.invoke(cmd, args), $("help-btn"));
$("align").addEventListener("change", () => { const v = $("align").value; $("align").value = ""; if (v) commands.align(v); });
click("add-scene", async () => {
  const n = await dialogs.prompt("Add scene", "Name", "Scene " + (ui.project.scenes.length + 1), (v) => (v.trim() ? null : "The name cannot be empty."));
  if (n !== null) apply({ type: "addScene", payload: { name: n.trim() } }).then((r) => {
    if (r && r.answer.createdSceneId) apply({ type: "setActiveScene", payload: { sceneId: r.answer.createdSceneId } });
  });
});
$("rename-form").addEventListener("submit", (ev) => {
  ev.preventDefault();
  const scene = currentScene(), name = $("scene-name").value.trim();
  if (!scene) return;
  if (!name) { status("The scene name cannot be empty.", true); return; }
  apply({ type: "renameScene", payload: { sceneId: scene.id, name } });
  $("scene-name").blur();
});
click("delete-scene", async () => {
  const scene = currentScene();
  if (scene && await dialogs.confirm("Delete scene", "Delete the scene \u201c" + scene.name + "\u201d and everything on it?", "Delete"))
    apply({ type: "deleteScene", payload: { sceneId: scene.id } });
});

document.addEventListener("keydown", (ev) => {
  const tag = document.activeElement && document.activeElement.tagName;
  if (tag === "INPUT" || tag === "SELECT" || tag === "TEXTAREA" || dialogs.anyOpen() || !dialogs.editorFocused()) return;
  const key = ev.key.toLowerCase(), ctrl = ev.ctrlKey || ev.metaKey;
  const edit = (fn) => { ev.preventDefault(); ui.pendingKey = performance.now(); fn(); };
  if (ctrl && key === "z" && ev.shiftKey) edit(redo);
  else if (ctrl && key === "z") edit(undo);
  else if (ctrl && key === "y") edit(redo);
  else if (ctrl && key === "d") edit(commands.duplicate);
  else if (ctrl) return;
  else if (key === "s") edit(commands.split);
  else if (key === "m") edit(commands.bookmark);
  else if (key === "delete" || key === "backspace") edit(commands.del);
  else if (key === "+" || key === "=") { ev.preventDefault(); timeline.zoomBy(1.25); }
  else if (key === "-") { ev.preventDefault(); timeline.zoomBy(0.8); }
  else if (key === "arrowleft" || key === "arrowright") {
    ev.preventDefault();
    const step = ev.shiftKey ? Math.round(M.fpsValue(fps())) : 1;  // a second's frames, or one
    panelApi.setPlayhead(M.stepFrames(timeline.state.playhead, key === "arrowleft" ? -step : step, fps()));
  } else if (key === "home") { ev.preventDefault(); panelApi.setPlayhead(0); }
  else if (key === " " && players.framePreview) { ev.preventDefault(); players.framePreview.toggle(); }
  else if (key === " " && players.audioPreview) { ev.preventDefault(); players.audioPreview.toggle(); }
});

// The back end builds its state in the background at start-up; until then commands that need
// it are refused, so the page waits for it before it allows editing.
async function waitForBackend() {
  for (let i = 0; i < 200; i++) {
    try {
      const s = await ipc.invoke("get_local_services", {});
      $("services").textContent = "local services " + s.inference_port + " / " + s.media_port;
      return true;
    } catch (e) {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  status("The back end did not start.", true);
  return false;
}

async function start() {
  if (!(await waitForBackend())) return false;
  try { ui.store = await store.createStore(); } catch (e) { status("Projects cannot be kept on this system: " + e, true); }
  if (ui.store) {
    const last = await ui.store.getLast();
    const rec = last ? await ui.store.get(last) : null;
    if (rec && !rec.unreadable && await openProject(rec.id)) return started();
    const all = await ui.store.list();
    const readable = all.filter((p) => !p.unreadable);
    if (readable.length && await openProject(readable[0].id)) return started();
    if (!all.length) { await createProject(); return started(true); }
  }
  await createProject();
  return started();
}
// `first`: no project was kept before, so the person starts with their media.
function started(first) {
  startClipMedia(Object.assign({}, panelApi, { store: () => ui.store })).reload();
  panels.start(panelApi, $("dock-tabs"), $("dock-body"));
  if (first) panels.show("media");
  if (clipTimes) {
    clipTimes.use(panelApi);
    clipTimes.onReady(() => { timeline.schedule(); inspector.timesKnown(); });
  }
  if (clipWaveforms) clipWaveforms.use(panelApi);
  mountAudioPreview(panelApi, $("toolbar"));
  pageUi.preview = mountFramePreview(Object.assign({}, panelApi, { uuid }), $("preview"));
  pageUi.exportDialog = mountExportDialog(panelApi, $("export-btn"));
  // A splitter move resizes the timeline's canvas at once and, when it ends, renders the
  // monitor's frame again at its new size.
  pageUi.layout = mountLayout({ resized: (done) => {
    window.dispatchEvent(new Event("resize"));
    if (done) showPlayhead(timeline.state.playhead);
  } });
  return true;
}

// The editor for the assistant's steps (ui/page_ui.js) and the window tests.
window.vorneloUi = Object.assign(pageUi, {
  state: () => ({ project: ui.project, canUndo: ui.canUndo, canRedo: ui.canRedo, selection: ui.selection.slice(),
    playhead: timeline.state.playhead, projectId: ui.projectId, unreadable: ui.unreadable || null }),
  answers: () => ui.answers.slice(),
  projectText: () => (ui.queue ? ui.queue.projectText() : null),
  // Resolves once every queued call has been answered and applied, the project is kept, and
  // the page has painted what it shows.
  idle: async () => {
    for (;;) {
      if (ui.queue) await ui.queue.drained();
      await ui.saving;
      await timeline.painted();
      if (!ui.queue || !ui.queue.busy()) return;
    }
  },
  timeline, importProject, openProject, createProject, renameProject, deleteProject, assistant: assistant,
  store: () => ui.store, lastTiming: () => ui.lastTiming, clearTiming: () => { ui.lastTiming = null; },
  ready: null,
  preview: null,  // the frame preview's state() and drawn(), once started
});
// The parts of the page that the window tests' drivers, running in the page, reach into.
window.__vorneloTest = { panels, dialogs, timelineMath: M, analysisMarks, mediaList, clipTimes,
  get clipMedia() { return clipMedia; }, get audioPreview() { return players.audioPreview; }, get sceneSound() { return players.sceneSound; } };
pageUi.ready = start();
