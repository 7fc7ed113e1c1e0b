// The interface: holds the project document, shows its scenes, tracks and elements, and edits
// it through the back end's commands (every edit, undo and redo goes through the channel).
"use strict";
(function () {
  const ipc = window.__VORNELO__;
  const $ = (id) => document.getElementById(id);

  function uuid() {
    if (window.crypto && crypto.randomUUID) return crypto.randomUUID();
    return "id-" + Date.now().toString(16) + "-" + Math.random().toString(16).slice(2);
  }

  function newProject() {
    const now = new Date().toISOString();
    const sceneId = uuid();
    return {
      metadata: { id: uuid(), name: "Untitled project", duration: 0, createdAt: now, updatedAt: now },
      scenes: [{
        id: sceneId, name: "Scene 1", isMain: true, createdAt: now, updatedAt: now, bookmarks: [],
        tracks: { overlay: [], main: { type: "video", id: uuid(), name: "Main", elements: [] }, audio: [] },
      }],
      currentSceneId: sceneId,
      settings: {
        fps: { numerator: 30, denominator: 1 },
        canvasSize: { width: 1920, height: 1080 },
        background: { type: "color", color: "#000000" },
      },
      version: 1,
    };
  }

  const ui = {
    project: newProject(),
    canUndo: false,
    canRedo: false,
    pending: 0,
    waiters: [],
    answers: [],
  };

  function setStatus(text, isError) {
    const s = $("status");
    s.textContent = text || "";
    s.className = isError ? "error" : "";
  }

  function settle() {
    if (ui.pending === 0) { const w = ui.waiters; ui.waiters = []; w.forEach((f) => f()); }
  }

  // One command call; the answer is remembered for whoever wants to look (tests included).
  async function call(cmd, args) {
    ui.pending++;
    try {
      const answer = await ipc.invoke(cmd, args);
      ui.answers.push({ cmd: cmd, ok: true, answer: answer });
      return answer;
    } catch (err) {
      ui.answers.push({ cmd: cmd, ok: false, error: String(err) });
      setStatus(String(err), true);
      throw err;
    } finally {
      ui.pending--;
      settle();
    }
  }

  function take(result) {
    ui.project = result.project;
    ui.canUndo = result.canUndo;
    ui.canRedo = result.canRedo;
    render();
  }

  function currentScene() {
    return ui.project.scenes.find((s) => s.id === ui.project.currentSceneId) || ui.project.scenes[0];
  }

  async function apply(command) {
    try {
      take(await call("editor_apply_command", { args: { project: ui.project, command: command } }));
      setStatus("");
    } catch (e) { /* shown in the status line */ }
  }

  async function step(cmd) {
    try {
      take(await call(cmd, { args: { projectId: ui.project.metadata.id } }));
      setStatus("");
    } catch (e) { /* shown */ }
  }

  function seconds(ticks) { return (ticks / 1000000).toFixed(2) + " s"; }

  function trackBox(track) {
    const box = document.createElement("div");
    box.className = "track";
    const name = document.createElement("div");
    name.className = "track-name";
    name.textContent = (track.name || track.id) + " (" + track.type + ")";
    box.appendChild(name);
    if (!track.elements.length) {
      const e = document.createElement("div");
      e.className = "empty";
      e.textContent = "no elements";
      box.appendChild(e);
    }
    for (const el of track.elements) {
      const e = document.createElement("span");
      e.className = "element " + el.type;
      e.dataset.elementId = el.id;
      const label = el.type === "text" && el.params && el.params.content ? el.params.content : el.name;
      e.textContent = label + " · " + seconds(el.startTime) + " + " + seconds(el.duration);
      box.appendChild(e);
    }
    return box;
  }

  function render() {
    const p = ui.project;
    $("project-name").textContent = p.metadata.name;
    const scenes = $("scenes");
    scenes.textContent = "";
    for (const s of p.scenes) {
      const li = document.createElement("li");
      li.textContent = s.name;
      li.dataset.sceneId = s.id;
      if (s.id === p.currentSceneId) li.className = "current";
      scenes.appendChild(li);
    }
    const scene = currentScene();
    if (document.activeElement !== $("scene-name")) $("scene-name").value = scene ? scene.name : "";
    const tl = $("timeline");
    tl.textContent = "";
    if (scene) {
      const groups = [["Overlay", scene.tracks.overlay || []], ["Main", [scene.tracks.main]], ["Audio", scene.tracks.audio || []]];
      for (const [title, tracks] of groups) {
        const g = document.createElement("div");
        g.className = "group";
        const h = document.createElement("h2");
        h.textContent = title;
        g.appendChild(h);
        if (!tracks.length) {
          const e = document.createElement("div");
          e.className = "empty";
          e.textContent = "no tracks";
          g.appendChild(e);
        }
        for (const t of tracks) g.appendChild(trackBox(t));
        tl.appendChild(g);
      }
    }
    $("undo").disabled = !ui.canUndo;
    $("redo").disabled = !ui.canRedo;
    $("history").textContent = "canUndo: " + ui.canUndo + " · canRedo: " + ui.canRedo;
  }

  let textCount = 0;
  function addText() {
    textCount++;
    const start = textCount === 1 ? 0 : 1000000 * (textCount - 1);
    return apply({ type: "addText", payload: { startTime: start, duration: 3000000, content: "Text " + textCount } });
  }
  function renameScene(name) {
    const scene = currentScene();
    if (!scene || !name) return Promise.resolve();
    return apply({ type: "renameScene", payload: { sceneId: scene.id, name: name } });
  }

  $("add-text").addEventListener("click", () => { addText(); });
  $("undo").addEventListener("click", () => { step("editor_undo"); });
  $("redo").addEventListener("click", () => { step("editor_redo"); });
  $("rename-form").addEventListener("submit", (ev) => { ev.preventDefault(); renameScene($("scene-name").value.trim()); });
  document.addEventListener("keydown", (ev) => {
    if (!(ev.ctrlKey || ev.metaKey) || ev.key.toLowerCase() !== "z") return;
    if (document.activeElement && document.activeElement.tagName === "INPUT") return;
    ev.preventDefault();
    if (ev.shiftKey) { if (ui.canRedo) step("editor_redo"); } else if (ui.canUndo) step("editor_undo");
  });

  // The back end builds its state in the background at start-up; until then commands that need
  // it are refused, so the interface waits for it before it allows editing.
  async function waitForBackend() {
    for (let i = 0; i < 200; i++) {
      try {
        const s = await ipc.invoke("get_local_services", {});
        $("services").textContent = "local services: " + s.inference_port + " / " + s.media_port;
        return true;
      } catch (e) {
        await new Promise((r) => setTimeout(r, 100));
      }
    }
    setStatus("The back end did not start.", true);
    return false;
  }

  window.vorneloUi = {
    state: () => ({ project: ui.project, canUndo: ui.canUndo, canRedo: ui.canRedo }),
    answers: () => ui.answers.slice(),
    idle: () => new Promise((r) => { if (ui.pending === 0) r(); else ui.waiters.push(r); }),
    ready: null,
  };
  render();
  window.vorneloUi.ready = waitForBackend();
})();
