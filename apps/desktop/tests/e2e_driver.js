// Drives the real window through real input (XTest, sent by the test harness of development
// builds) and reports what the page and the back end answered. Session 1 edits a new project;
// session 2 (the same home directory, after a restart) checks that it was kept, then measures.
(async function () {
  const { T, ui, out, $, sleep, input, until, click, centre, key, typeText, setField, inv, scene, allElements, drag, answered,
    sendToAssistant, shot } = vorneloE2e({ wait: 8000, step: 15, detail: "focus" });
  // A field is clicked where it is when the click is sent; a panel may still be laying itself
  // out (a status line filled in late wraps in a narrow panel area and pushes what is below it
  // down), so a press that landed beside the field is made again at its new place, as a hand
  // would. A press that reached the field and still left it without the focus is a fault.
  const clickToFocus = async (id) => {
    for (let tries = 0; ; ++tries) {
      let pressed = null;
      const field = $(id);
      const seen = (ev) => { pressed = ev.target; };
      document.addEventListener("mousedown", seen, true);
      try {
        await click(centre(field));
        await until("focus", () => document.activeElement === $(id) || (pressed && pressed !== field));
      } finally {
        document.removeEventListener("mousedown", seen, true);
      }
      if (document.activeElement === $(id)) return;
      if (tries >= 3) throw new Error("the press meant for " + id + " landed on " + (pressed.id || pressed.tagName));
    }
  };
  // Key strokes a little apart, as a hand types them.
  const keyName = (c) => (c === " " ? "space" : c);
  const type = (text) => input(Array.from(text).flatMap((c) => [{ t: "keydown", key: keyName(c), delay: 10 }, { t: "keyup", key: keyName(c), delay: 10 }]));
  // The monitor sits in the left column, under the scenes: scrolled into view as a user would.
  const viewPreview = async () => { $("preview").scrollIntoView({ block: "end" }); await sleep(100); };
  // A path typed into the field under the monitor, once it has the focus.
  const typePreviewPath = async (path) => {
    await click(centre("preview-path"));
    await until("path focus", () => document.activeElement === $("preview-path"));
    await sleep(150);
    await typeText(path);
    await until("typed path", () => $("preview-path").value === path);
  };
  // A picture added from a path typed under the monitor; the element it made.
  const addPictureByPath = async (path) => {
    await typePreviewPath(path);
    await viewPreview();
    await answered("add picture", () => click(centre("preview-add-btn")));
    return allElements().find((e) => e.type === "image");
  };
  const textTracks = () => scene().tracks.overlay.filter((t) => t.type === "text");
  const byContent = (c) => allElements().find((e) => e.params && e.params.content === c);
  // Probe points inside a clip's body (above its label) and just outside its ends.
  const inside = (id, colour, label) => { const r = ui.timeline.clipRect(id); return { x: Math.round(r.x + r.w * 0.75), y: Math.round(r.y + 5), colour, want: true, label }; };
  const TEXT = "#8b5ccc";
  // The media panel shown; the panel.
  const showMediaPanel = async () => {
    window.__vorneloTest.panels.show("media");
    await until("media panel", () => window.__vorneloTest.mediaList);
    return window.__vorneloTest.mediaList;
  };
  // A press as a hand makes it on a panel that scrolls: the target brought to the middle of
  // its view first.
  const pressInView = async (elOrId) => {
    const b = typeof elOrId === "string" ? $(elOrId) : elOrId;
    b.scrollIntoView({ block: "center" });
    await sleep(50);
    await click(centre(b));
  };
  // A probe on a row's left edge, the row brought into view.
  const rowEdge = (li, colour, inset) => { li.scrollIntoView({ block: "center" }); const r = li.getBoundingClientRect(); return { x: Math.round(r.left + inset), y: Math.round(r.top + r.height / 2), colour, want: true }; };
  // A text element of the given length in seconds added and selected, for the export sessions.
  const addTextLasting = async (seconds) => {
    await answered("add text", () => click(centre("add-text")));
    const text = allElements().find((e) => e.type === "text");
    const tr = ui.timeline.clipRect(text.id);
    await click({ x: Math.round(tr.x + tr.w / 2), y: Math.round(tr.y + tr.h / 2) });
    await until("inspector", () => ui.state().selection.length === 1 && ui.state().selection[0].elementId === text.id);
    await setField("insp-duration", seconds);
    await answered("duration", () => key("Return"));
    return text;
  };
  // Session "1": a new project edited with the pointer and the keyboard, its scenes, the
  // assistant's first answers and a saved key.
  // Two texts from a fast double click: both kept, in order.
  const doubleClickAddText = async () => {
    const add = centre("add-text");
    await answered("double click", () => input([{ t: "move", x: add.x, y: add.y }, { t: "down" }, { t: "up" }, { t: "down" }, { t: "up" }]), 2);
    const t1 = byContent("Text 1"), t2 = byContent("Text 2");
    out.steps.add = { texts: allElements().filter((e) => e.type === "text").length, t1: !!t1, t2: !!t2, canUndo: ui.state().canUndo };
    await shot("add", [inside(t1.id, TEXT, "Text 1"), inside(t2.id, TEXT, "Text 2")]);
    return { t1, t2 };
  };
  // Drag Text 1 by 120 pixels: its start moves by the time those pixels stand for.
  const moveText = async ({ t1 }) => {
    const view = ui.timeline.state.view;
    let r = ui.timeline.clipRect(t1.id);
    const from = { x: Math.round(r.x + r.w / 2), y: Math.round(r.y + r.h / 2) };
    await answered("move", () => drag(from, { x: from.x + 120, y: from.y }));
    const moved = byContent("Text 1");
    out.steps.move = { startTime: moved.startTime, want: Math.round(120 * 1e6 / view.pxPerSecond), duration: moved.duration };
    r = ui.timeline.clipRect(t1.id);
    await shot("move", [inside(t1.id, TEXT, "moved"), { x: Math.round(r.x - 30), y: Math.round(r.y + 5), colour: TEXT, want: false, label: "left of moved" }]);
  };
  // Trim its end by 60 pixels.
  const trimText = async ({ t1 }) => {
    const view = ui.timeline.state.view;
    let r = ui.timeline.clipRect(t1.id);
    const end = { x: Math.round(r.x + r.w - 2), y: Math.round(r.y + r.h / 2) };
    await answered("trim", () => drag(end, { x: end.x - 60, y: end.y }));
    const trimmed = byContent("Text 1");
    out.steps.trim = { startTime: trimmed.startTime, duration: trimmed.duration, want: 3000000 - Math.round(60 * 1e6 / view.pxPerSecond) };
    r = ui.timeline.clipRect(t1.id);
    await shot("trim", [inside(t1.id, TEXT, "trimmed"), { x: Math.round(r.x + r.w + 20), y: Math.round(r.y + 5), colour: TEXT, want: false, label: "past the trimmed end" }]);
  };
  // Split at the playhead: click the ruler over the middle of the clip, select it, press S.
  // The pieces on its track, as they are when asked.
  const splitAtThePlayhead = async ({ t1 }) => {
    const trimmed = byContent("Text 1"), r = ui.timeline.clipRect(t1.id);
    const mid = ui.timeline.pointFor(trimmed.startTime + trimmed.duration / 2, -1);
    await click({ x: Math.round(mid.x), y: Math.round(mid.y) });
    await until("playhead", () => ui.state().playhead > trimmed.startTime);
    await click({ x: Math.round(r.x + 10), y: Math.round(r.y + r.h / 2) });
    await until("selection", () => ui.state().selection.some((s) => s.elementId === t1.id));
    const track = ui.state().selection[0].trackId;
    await answered("split", () => key("s"));
    const pieces = () => ui.timeline.rowsOf(scene()).find((x) => x.track.id === track).track.elements;
    out.steps.split = { pieces: pieces().length, playhead: ui.state().playhead, starts: pieces().map((e) => e.startTime), ends: pieces().map((e) => e.startTime + e.duration) };
    return pieces;
  };
  // Delete the right piece.
  const deleteTheRightPiece = async (pieces) => {
    const right = pieces().slice().sort((a, b) => b.startTime - a.startTime)[0];
    const rr = ui.timeline.clipRect(right.id);
    await click({ x: Math.round(rr.x + rr.w / 2), y: Math.round(rr.y + rr.h / 2) });
    await until("select right piece", () => ui.state().selection.length === 1 && ui.state().selection[0].elementId === right.id);
    await answered("delete", () => key("Delete"));
    out.steps.del = { pieces: pieces().length };
    await shot("delete", [{ x: Math.round(rr.x + rr.w / 2), y: Math.round(rr.y + 5), colour: TEXT, want: false, label: "deleted piece" }]);
  };
  // Undo twice (the delete, the split), then redo the split.
  const undoTwiceRedoOnce = async (pieces) => {
    await answered("undo", () => key("z", ["Control_L"]));
    await answered("undo", () => key("z", ["Control_L"]));
    out.steps.undo = { pieces: pieces().length, duration: pieces()[0].duration, canRedo: ui.state().canRedo };
    await answered("redo", () => key("z", ["Control_L", "Shift_L"]));
    out.steps.redo = { pieces: pieces().length, canRedo: ui.state().canRedo, canUndo: ui.state().canUndo };
  };
  // Dragging the seam between the two pieces rolls the cut; text has no source to roll, so
  // the back end refuses: the error shows in the status line and the project stays as it was.
  const rollTheSeam = async (pieces) => {
    const [lp, rp] = pieces().slice().sort((a, b) => a.startTime - b.startTime);
    const seam = ui.timeline.clipRect(rp.id);
    const beforeRoll = ui.projectText(), rollSent = ui.answers().length;
    await drag({ x: Math.round(seam.x), y: Math.round(seam.y + seam.h / 2) }, { x: Math.round(seam.x + 30), y: Math.round(seam.y + seam.h / 2) });
    await until("roll answer", () => ui.answers().length > rollSent);
    await ui.idle();
    const rollAnswer = ui.answers()[rollSent];
    out.steps.roll = { cmd: rollAnswer.cmd, ok: rollAnswer.ok, error: rollAnswer.error || null, status: $("status-text").textContent,
      unchanged: ui.projectText() === beforeRoll, left: lp.id, label: ui.timeline.label(lp) };
  };
  // Text 2 dragged onto the last row lands on a new track of its own.
  const dragToANewTrack = async ({ t2 }) => {
    const t2r = ui.timeline.clipRect(t2.id);
    const tracksBefore = textTracks().length;
    const newRow = ui.timeline.pointFor(0, ui.timeline.rowsOf(scene()).length);
    await answered("new track", () => drag({ x: Math.round(t2r.x + t2r.w / 2), y: Math.round(t2r.y + t2r.h / 2) },
      { x: Math.round(t2r.x + t2r.w / 2), y: Math.round(newRow.y) }));
    const home = ui.timeline.rowsOf(scene()).find((x) => x.track.elements.some((e) => e.id === t2.id));
    out.steps.newTrack = { before: tracksBefore, after: textTracks().length, alone: home.track.elements.length, startTime: byContent("Text 2").startTime };
  };
  // A value that is not a time is refused in the inspector, with a message, and not sent.
  const refuseAValue = async (pieces) => {
    const piece = pieces()[0], pr = ui.timeline.clipRect(piece.id);
    await click({ x: Math.round(pr.x + pr.w / 2), y: Math.round(pr.y + pr.h / 2) });
    await until("inspector", () => ui.state().selection.length === 1 && ui.state().selection[0].elementId === piece.id);
    const sent = ui.answers().length;
    // Key strokes may overtake pointer events on their way to the page: type once focused.
    await clickToFocus("insp-duration");
    await key("a", ["Control_L"]);
    await type("abc");
    await until("typed abc", () => $("insp-duration").value === "abc");
    await key("Return");
    await until("refusal", () => /not a valid value/.test($("status-text").textContent));
    await sleep(100);
    out.steps.refused = { status: $("status-text").textContent, sent: ui.answers().length - sent };
  };
  // Rename the scene by typing, and add a scene through its dialog.
  const renameAndAddAScene = async () => {
    await clickToFocus("scene-name");
    await key("a", ["Control_L"]);
    await type("intro");
    await until("typed name", () => $("scene-name").value === "intro");
    await answered("rename", () => key("Return"));
    out.steps.rename = { scene: ui.state().project.scenes[0].name };
    await click(centre("add-scene"));
    await until("dialog", () => !!$("dialog-input") && document.activeElement === $("dialog-input"));
    await answered("add scene", () => key("Return"), 2);
    const p = ui.state().project;
    out.steps.scenes = { names: p.scenes.map((s) => s.name), current: p.scenes.findIndex((s) => s.id === p.currentSceneId) };
    await shot("scenes", []);
  };
  // Back to the first scene, so the next start shows the texts.
  const backToTheFirstScene = async () => {
    const first = document.querySelector("#scenes li");
    await answered("switch", () => click(centre(first)));
    out.window = JSON.parse(await T({ op: "windowInfo" }));
    out.projectId = ui.state().projectId;
    out.finalText = ui.projectText();
  };
  // The assistant: a greeting and a help question typed and sent with Enter, then a chip.
  const greetTheAssistant = async () => {
    await click(centre(document.querySelector('#dock-tabs [data-panel="assistant"]')));
    await until("assistant panel", () => !!$("assistant-input"));
    // The local AI's status line is filled in after the panel shows; in a narrow panel area it
    // wraps and moves the field down, so the field is aimed at once it has.
    await until("assistant status", () => !/\u2026$/.test($("local-ai-status").textContent));
    const sayAndWait = async (what, send, count) => {
      await send();
      await until(what, () => ui.assistant.entries().length >= count);
      await ui.assistant.idle();
    };
    for (const [i, text] of ["hello", "what can you do"].entries()) {
      await clickToFocus("assistant-input");
      await sleep(150);  // the first key must not race the focus change
      await type(text);
      await until("typed " + text, () => $("assistant-input").value === text);
      await sayAndWait("answer to " + text, () => key("Return"), 2 * (i + 1));
    }
    const chip = Array.from(document.querySelectorAll("#assistant-chips .chip")).find((b) => b.textContent === "Jump cut on speech pauses in the selected clip");
    await sayAndWait("chip answer", () => click(centre(chip)), 6);
    out.steps.assistant = { entries: ui.assistant.entries(), field: $("assistant-input").value,
      shown: Array.from(document.querySelectorAll("#assistant-log li")).map((li) => li.textContent) };
    await shot("assistant", []);
  };
  // Settings: save a key for one service.
  const saveAKey = async () => {
    await click(centre("settings-btn"));
    await until("settings", () => $("key-state-pexels") && $("key-state-pexels").textContent !== "…");
    out.steps.settingsBefore = $("key-state-pexels").textContent;
    await clickToFocus("key-pexels");
    await type("k3y");
    await until("typed key", () => $("key-pexels").value === "k3y");
    await click(centre("key-save-pexels"));
    await until("saved", () => $("key-state-pexels").textContent === "saved");
    const badge = $("key-state-pexels").getBoundingClientRect();
    out.steps.settings = { badge: $("key-state-pexels").textContent, status: $("status-text").textContent, field: $("key-pexels").value };
    await shot("settings", [{ x: Math.round(badge.left + 3), y: Math.round(badge.top + badge.height / 2), colour: "#1f4a2e", want: true, label: "saved badge" }]);
    await click(centre("settings-close"));
  };
  const editANewProject = async () => {
    const texts = await doubleClickAddText();
    await moveText(texts);
    await trimText(texts);
    const pieces = await splitAtThePlayhead(texts);
    await deleteTheRightPiece(pieces);
    await undoTwiceRedoOnce(pieces);
    await rollTheSeam(pieces);
    await dragToANewTrack(texts);
    await refuseAValue(pieces);
    await renameAndAddAScene();
    await backToTheFirstScene();
    await greetTheAssistant();
    await saveAKey();
  };
  // Session "2", after a restart on the same home: what was kept, then the round trips measured.
  // The project of the last session is back, with an empty history.
  const findTheProjectKept = async () => {
    const p = ui.state().project;
    out.steps.reopen = { projectId: ui.state().projectId, text: ui.projectText(), scenes: p.scenes.map((s) => s.name),
      canUndo: ui.state().canUndo, title: document.title };
    const tt = allElements().filter((e) => e.type === "text");
    await shot("reopen", tt.map((e) => inside(e.id, TEXT, "kept " + e.params.content)));
  };
  // Rename the project through the project list: only its name changes in the kept text.
  const renameTheProject = async () => {
    const textBefore = ui.projectText();
    await click(centre("projects-btn"));
    await until("project list", () => !!$("projects-dialog"));
    await click(centre(document.querySelector('[data-project-id="' + ui.state().projectId + '"] .project-rename')));
    await until("rename dialog", () => !!$("dialog-input") && document.activeElement === $("dialog-input"));
    await key("a", ["Control_L"]);
    await type("cut");
    await until("typed name", () => $("dialog-input").value === "cut");
    await key("Return");
    await until("renamed", () => document.title === "cut \u2014 Vornelo");
    await ui.idle();
    out.steps.renamed = { title: document.title, same: ui.projectText() === textBefore.replace('"name":"Untitled project"', '"name":"cut"'),
      stored: (await ui.store().get(ui.state().projectId)).name };
    if ($("projects-close")) await click(centre("projects-close"));
  };
  // A free value's number kind survives the window: 1.0 stays 1.0 next to an integer 1.
  const keepFreeValues = async () => {
    const floatDoc = await T({ op: "readFile", name: "float.json" });
    await ui.importProject(floatDoc);
    await ui.idle();
    await answered("edit with floats", () => key("m"));
    out.steps.floats = { text: ui.projectText() };
  };
  // A stored project the back end cannot read is kept as it was and marked; deleting it asks
  // first, and once confirmed it is gone from the list.
  const keepAnUnreadableProject = async () => {
    const bad = await T({ op: "readFile", name: "unreadable.json" });
    await ui.importProject(bad);
    await ui.idle();
    const list = await ui.store().list();
    const badId = JSON.parse(bad).metadata.id;
    const rec = await ui.store().get(badId);
    out.steps.unreadable = { marked: (list.find((x) => x.id === badId) || {}).unreadable || null, same: rec.text === bad };
    await click(centre("projects-btn"));
    await until("project list", () => !!$("projects-dialog"));
    const row = document.querySelector('[data-project-id="' + badId + '"]');
    out.steps.unreadable.listed = row ? row.textContent : null;
    await click(centre(row.querySelector(".project-delete")));
    await until("confirmation", () => !!$("dialog-ok"));
    await click(centre("dialog-ok"));
    await until("list again", () => !!$("projects-dialog") && !document.querySelector('[data-project-id="' + badId + '"]'));
    out.steps.unreadable.afterDelete = !!document.querySelector('[data-project-id="' + badId + '"]');
    await click(centre("projects-close"));
  };
  // Round trips at three sizes (key press -> answer applied -> painted) and a zoom step.
  const measureRoundTrips = async () => {
    out.timing = {};
    for (const n of [100, 1000, 10000]) {
      const doc = await T({ op: "readFile", name: "gen" + n + ".json" });
      await ui.importProject(doc);
      await ui.idle();
      const runs = [];
      for (let i = 0; i < 5; i++) {
        ui.clearTiming();
        await answered("bookmark " + n, () => key("m"));
        await until("timing", () => ui.lastTiming() !== null);
        runs.push(ui.lastTiming());
      }
      const zoom = [];
      for (let i = 0; i < 6; i++) {
        const t0 = performance.now();
        ui.timeline.zoomBy(i % 2 ? 0.8 : 1.25);
        await ui.timeline.painted();
        zoom.push({ frame: performance.now() - t0, draw: ui.timeline.state.lastDrawMs });
      }
      out.timing[n] = { bytes: doc.length, runs, zoom };
    }
    await shot("large", []);
  };
  const reopenAndMeasure = async () => {
    await findTheProjectKept();
    await renameTheProject();
    await keepFreeValues();
    await keepAnUnreadableProject();
    await measureRoundTrips();
  };
  // Session "media": the media panel through its own import road, with files built here: a PNG
  // from a canvas, a WAV by hand and a short video that ffmpeg makes.
  const importThreeFiles = async (P) => {
    const c = document.createElement("canvas");
    c.width = 64; c.height = 48;
    const g = c.getContext("2d");
    g.fillStyle = "#e33"; g.fillRect(0, 0, 64, 48);
    const png = await new Promise((r) => c.toBlob(r, "image/png"));
    const n = 8000, wav = new DataView(new ArrayBuffer(44 + n * 2));
    const w4 = (o, t) => { for (let i = 0; i < t.length; i++) wav.setUint8(o + i, t.charCodeAt(i)); };
    w4(0, "RIFF"); wav.setUint32(4, 36 + n * 2, true); w4(8, "WAVEfmt "); wav.setUint32(16, 16, true);
    wav.setUint16(20, 1, true); wav.setUint16(22, 1, true); wav.setUint32(24, 8000, true); wav.setUint32(28, 16000, true);
    wav.setUint16(32, 2, true); wav.setUint16(34, 16, true); w4(36, "data"); wav.setUint32(40, n * 2, true);
    const vpath = await inv("write_temp_media", { bytes: [], ext: "mp4" });
    await inv("execute_ffmpeg", { payload: { command: 'ffmpeg -y -f lavfi -i testsrc=size=160x120:rate=10 -t 3 -pix_fmt yuv420p "' + vpath + '"' } });
    const vm = await inv("read_temp_media", { path: vpath });
    const vb = Uint8Array.from(atob(vm.data), (ch) => ch.charCodeAt(0));
    await P.importFiles([new File([png], "red.png", { type: "image/png" }), new File([wav.buffer], "tone.wav", { type: "audio/wav" }),
      new File([vb], "clip.mp4", { type: "video/mp4" })]);
    out.steps.imported = { status: $("media-status").textContent, failures: $("media-failures").textContent,
      entries: P.entries().map((e) => ({ name: e.name, type: e.type, duration: e.duration === undefined ? null : e.duration, width: e.width || null })) };
    await until("thumbnails", () => document.querySelectorAll("#media-list img").length >= 2);
    out.steps.imported.thumbnails = document.querySelectorAll("#media-list img").length;
  };
  // The video put on the timeline from its row.
  const insertTheVideo = async (P) => {
    const video = P.entries().find((e) => e.type === "video");
    await answered("insert", () => { document.querySelector('[data-asset-id="' + video.id + '"]').click(); $("media-insert").click(); });
    const inserted = allElements().find((e) => e.mediaId === video.id);
    out.steps.inserted = inserted ? { mediaId: inserted.mediaId, want: video.id, duration: inserted.duration } : null;
  };
  // The sound removed from the library.
  const removeTheSound = async (P) => {
    const tone = P.entries().find((e) => e.type === "audio");
    document.querySelector('[data-asset-id="' + tone.id + '"]').click();
    $("media-remove").click();
    await until("removal", () => P.entries().length === 2);
    out.steps.removed = { left: P.entries().map((e) => e.name).sort() };
    await shot("media", []);
  };
  // Deleting the project asks through the native prompt, answered here with real clicks on
  // its buttons: Cancel keeps everything; Delete removes the media and opens a new project.
  const deleteTheProject = async (P) => {
    const before = ui.state().projectId;
    const prompt = async () => {
      const end = performance.now() + 8000;
      for (;;) {
        const d = JSON.parse(await T({ op: "dialog" }));
        if (d.shown && d.buttons.length === 2 && d.buttons.every((b) => b.w > 0)) return d;
        if (performance.now() > end) throw new Error("the deletion prompt did not show");
        await sleep(50);
      }
    };
    const answer = async (label) => {
      const asked = P.deleteProject();
      const d = await prompt();
      // A click that lands before the dialog is placed and takes input is lost: click where it
      // is now until it has gone.
      for (let i = 0, now = d; now.shown; i++, now = JSON.parse(await T({ op: "dialog" }))) {
        if (i === 12) throw new Error("the deletion prompt did not take the click: " + JSON.stringify(now));
        const b = now.buttons.find((x) => x.label === label);
        await sleep(150);
        await click({ x: Math.round(b.x + b.w / 2), y: Math.round(b.y + b.h / 2) });
        await sleep(100);
      }
      return { title: d.title, message: d.message, labels: d.buttons.map((x) => x.label), answer: await asked };
    };
    out.steps.cancelled = await answer("Cancel");
    Object.assign(out.steps.cancelled, { left: P.entries().length, same: ui.state().projectId === before });
    out.steps.deleted = await answer("Delete");
    await until("new project", () => ui.state().projectId && ui.state().projectId !== before);
    await until("empty library", () => P.entries().length === 0);
    out.steps.deleted.left = (await inv("load_project_media_index", { projectId: before })).length;
    out.steps.deleted.stored = (await ui.store().list()).some((x) => x.id === before);
  };
  const importInsertAndRemove = async () => {
    const P = await showMediaPanel();
    await importThreeFiles(P);
    await insertTheVideo(P);
    await removeTheSound(P);
    await deleteTheProject(P);
  };
  // Session "analysis": silence and scene cuts of imported media, drawn on their clips.
  const assetRowOf = (type) => document.querySelector('[data-asset-id="' + window.__vorneloTest.mediaList.entries().find((e) => e.type === type).id + '"]');
  const elementOf = (type) => allElements().find((e) => e.type === type);
  const analysisStatus = () => $("analysis-status").textContent;
  const runAnalysis = async (button, done) => { $(button).click(); await until(button, () => done.test(analysisStatus()), 30000); await ui.idle(); };
  // A 6 s tone silent from 1.5 to 2.5 s and from 4 to 5 s, and a 6 s video of three colours cut
  // at 2 and 4 s, both put on the timeline.
  const placeGapsAndCuts = async () => {
    const made = async (ext, args) => {
      const path = await inv("write_temp_media", { bytes: [], ext });
      const r = await inv("execute_ffmpeg", { payload: { command: "ffmpeg -y -loglevel error " + args + ' "' + path + '"' } });
      if (!r.success) throw new Error("ffmpeg: " + r.stderr);
      const m = await inv("read_temp_media", { path });
      return Uint8Array.from(atob(m.data), (ch) => ch.charCodeAt(0));
    };
    const wav = await made("wav", "-f lavfi -i \"sine=frequency=440:sample_rate=8000:duration=6\" " +
      "-af \"volume=enable='between(t,1.5,2.5)+between(t,4,5)':volume=0\" -c:a pcm_s16le");
    const colour = (c) => '-f lavfi -i "color=c=' + c + ':s=160x90:r=10:d=2" ';
    const mp4 = await made("mp4", colour("red") + colour("blue") + colour("green") +
      '-filter_complex "[0:v][1:v][2:v]concat=n=3:v=1:a=0,format=yuv420p"');
    const P = await showMediaPanel();
    await P.importFiles([new File([wav], "gaps.wav", { type: "audio/wav" }), new File([mp4], "cuts.mp4", { type: "video/mp4" })]);
    for (const type of ["video", "audio"]) await answered("insert " + type, () => { assetRowOf(type).click(); $("media-insert").click(); });
    ui.timeline.fit();
    await ui.idle();
  };
  // Smart cut of the sound from its row in the media panel: the clip using it shows them.
  const smartCutFromTheRow = async () => {
    const A = window.__vorneloTest.analysisMarks;
    assetRowOf("audio").click();
    $("media-analyse").click();
    await until("analysis panel", () => $("analysis-path") && $("analysis-path").value !== "");
    $("analysis-mode").value = "silence";
    await runAnalysis("analysis-smart", /ranges in|rror|fail/);
    out.steps.smartFromRow = { status: analysisStatus(), ranges: (A.get(elementOf("audio").id) || { ranges: [] }).ranges };
  };
  // A clip selected in the timeline by a real click, once the analysis panel names it.
  const pickForAnalysis = async (type) => {
    const e = elementOf(type), r = ui.timeline.clipRect(e.id);
    await click({ x: Math.round(r.x + r.w * 0.1), y: Math.round(r.y + r.h / 2) });
    await until("select " + type, () => ui.state().selection.some((x) => x.elementId === e.id));
    await until("path of " + type, () => $("analysis-path").value !== "" && $("analysis-target").textContent === ui.timeline.label(e));
    return e;
  };
  // Find silence and Find scene cuts on the clips selected in the timeline; what was found.
  const findSilenceAndCuts = async () => {
    const A = window.__vorneloTest.analysisMarks;
    const audio = await pickForAnalysis("audio");
    const shown = { target: $("analysis-target").textContent, path: $("analysis-path").value };
    await runAnalysis("analysis-silence", /ranges in|rror|fail/);
    const silence = { status: analysisStatus(), ranges: A.get(audio.id).ranges };
    const video = await pickForAnalysis("video");
    await runAnalysis("analysis-scenes", /scene cuts in|rror|fail/);
    const scenes = { status: analysisStatus(), cuts: A.get(video.id).cuts, listed: document.querySelectorAll("#analysis-list li.cut").length };
    await ui.idle();
    return { audio, video, shown, silence, scenes };
  };
  // What the timeline shows: a shaded stretch per range, a tick per cut, checked on the
  // screenshot at their places (and not between them).
  const marksOnTheClips = async ({ audio, video, shown, silence, scenes }) => {
    const A = window.__vorneloTest.analysisMarks;
    const at = (e, seconds) => { const r = ui.timeline.clipRect(e.id); return Math.round(r.x + (A.toTimeline(e, seconds) - e.startTime) * r.w / e.duration); };
    const top = (e) => Math.round(ui.timeline.clipRect(e.id).y + 5);
    const SHADED = "#80ae57", TICK = "#ff7ad9";  // the range tint over an audio clip; the cut mark
    const spans = A.spans(audio, silence.ranges), ticks = A.marks(video, scenes.cuts);
    const probes = [];
    for (const r of silence.ranges) probes.push({ x: at(audio, (r.start + r.end) / 2), y: top(audio), colour: SHADED, want: true, label: "range" });
    probes.push({ x: at(audio, 3.25), y: top(audio), colour: SHADED, want: false, label: "sound between ranges" });
    for (const c of scenes.cuts) probes.push({ x: at(video, c.seconds), y: top(video), colour: TICK, want: true, label: "cut " + c.time });
    probes.push({ x: at(video, 3), y: top(video), colour: TICK, want: false, label: "no cut" });
    out.steps.analysis = { silence, scenes, shown, spans: spans.length, ticks: ticks.length, audioStart: audio.startTime, videoStart: video.startTime };
    await shot("analysis", probes);
  };
  const markSilenceAndCuts = async () => {
    await placeGapsAndCuts();
    await smartCutFromTheRow();
    const found = await findSilenceAndCuts();
    await marksOnTheClips(found);
  };
  // Session "assistant": the assistant plans a typed request on the selected element, checks it,
  // and runs it through pre-flight and dispatch; on an empty timeline pre-flight stops the run.
  const askAssistant = async (text) => {
    const e = await sendToAssistant(text, () => clickToFocus("assistant-input"));
    return { tag: e[e.length - 2].tag, text: e[e.length - 1].text, plan: e[e.length - 1].plan || null };
  };
  const runLastPlan = async () => {
    const plan = ui.assistant.lastPlan();
    const runs = plan.runs || 0;
    const button = document.querySelectorAll("#assistant-log .plan-run");
    await click(centre(button[button.length - 1]));
    await until("run", () => (plan.runs || 0) > runs, 15000);
    await ui.idle();
    return plan.states.map((st) => ({ phase: st.phase, text: st.text, code: st.code || null,
      kind: st.reply && st.reply.planned ? st.reply.planned.kind : null, planned: st.reply ? st.reply.planned || null : null }));
  };
  const shownSteps = () => Array.from(document.querySelectorAll("#assistant-log > li:last-child .plan-step")).map((li) => li.textContent);
  // A new text element, selected on the timeline, with the assistant panel open.
  const addAndSelectText = async (what) => {
    const before = new Set(allElements().map((e) => e.id));
    await answered(what, () => click(centre("add-text")));
    const added = allElements().find((e) => e.type === "text" && !before.has(e.id));
    const r = ui.timeline.clipRect(added.id);
    await click({ x: Math.round(r.x + r.w / 2), y: Math.round(r.y + r.h / 2) });
    await until(what + " selected", () => ui.state().selection.some((x) => x.elementId === added.id));
    await click(centre(document.querySelector('#dock-tabs [data-panel="assistant"]')));
    await until("assistant panel", () => !!$("assistant-input"));
    // As above: the field is aimed at once the status line has moved it.
    await until("assistant status", () => !/\u2026$/.test($("local-ai-status").textContent));
    return added;
  };
  // A split and a fade asked for the selected text, checked and run.
  const planASplitAndFade = async () => {
    const text = await addAndSelectText("add text");
    const split = await askAssistant("split at 0:02 then fade out the end");
    out.steps.plan = { selected: text.id, tag: split.tag, steps: split.plan && split.plan.steps, ok: split.plan && split.plan.ok,
      issues: split.plan && split.plan.issues, context: split.plan && split.plan.context, shown: shownSteps(),
      validation: document.querySelector("#assistant-log > li:last-child .plan-validation").textContent };
    out.steps.run = await runLastPlan();
    out.steps.runShown = shownSteps();
    const pieces = allElements().filter((e) => e.type === "text");
    out.steps.runApplied = { pieces: pieces.length, names: pieces.map((e) => e.name), canUndo: ui.state().canUndo };
    await shot("assistant-run", []);
  };
  // A new project: nothing on the timeline, so a trim stops at pre-flight.
  const trimOnAnEmptyTimeline = async () => {
    await ui.createProject();
    await ui.idle();
    const trim = await askAssistant("trim the clip to 3 seconds");
    out.steps.trimPlan = { tag: trim.tag, steps: trim.plan && trim.plan.steps };
    out.steps.trimRun = await runLastPlan();
    out.steps.trimShown = shownSteps();
    await shot("assistant-refused", []);
  };
  // A text overlay typed in plain words ends as a text element, undoable and redoable.
  const textOverlayInPlainWords = async () => {
    const overlay = await askAssistant("insert a text overlay saying Big sale at the top");
    out.steps.textPlan = { tag: overlay.tag, steps: overlay.plan && overlay.plan.steps, ok: overlay.plan && overlay.plan.ok };
    const textTracksBefore = textTracks().length;
    out.steps.textRun = await runLastPlan();
    const big = byContent("Big sale");
    out.steps.textApplied = { found: !!big, tracksBefore: textTracksBefore, tracksAfter: textTracks().length,
      startTime: big ? big.startTime : null, duration: big ? big.duration : null, canUndo: ui.state().canUndo,
      shown: shownSteps() };
    if (big) {
      const br = ui.timeline.clipRect(big.id);
      await shot("assistant-text", [inside(big.id, TEXT, "Big sale")]);
      await answered("undo text", () => key("z", ["Control_L"]));
      out.steps.textUndo = { found: !!byContent("Big sale"), canRedo: ui.state().canRedo };
      await shot("assistant-undone", [{ x: Math.round(br.x + br.w * 0.75), y: Math.round(br.y + 5), colour: TEXT, want: false, label: "undone text" }]);
      await answered("redo text", () => click(centre("redo")));
      out.steps.textRedo = { found: !!byContent("Big sale"), canUndo: ui.state().canUndo };
    }
  };
  // A filter look asked for in plain words on a selected text element: planned as an effect
  // and shown in plain words.
  const filterLookInPlainWords = async () => {
    const target = await addAndSelectText("add text for the filter");
    const look = await askAssistant("apply a cinematic filter");
    out.steps.filterPlan = { selected: target.id, tag: look.tag, steps: look.plan && look.plan.steps,
      ok: look.plan && look.plan.ok };
    out.steps.filterRun = await runLastPlan();
    out.steps.filterShown = shownSteps();
    await shot("assistant-filter", []);
  };
  const planCheckAndRun = async () => {
    await planASplitAndFade();
    await trimOnAnEmptyTimeline();
    await textOverlayInPlainWords();
    await filterLookInPlainWords();
  };
  // Session "search": the search panel against the loopback stand-ins the test started: a stock
  // search, a web image search and a speech generation, each shown in the window.
  const searchHits = () => Array.from(document.querySelectorAll("#search-results .hit"));
  const hitCards = () => searchHits().map((h) => ({ url: h.dataset.url, facts: h.querySelector(".hit-facts").textContent,
    loaded: (h.querySelector("img") || {}).naturalWidth || 0 }));
  // A stock search, its thumbnails shown, and its first hit downloaded into the media.
  const searchStock = async () => {
    $("stock-query").value = "sea";
    $("stock-count").value = "2";
    $("stock-search").click();
    await until("stock hits", () => searchHits().length > 0 || /error/.test($("search-message").className), 15000);
    await until("stock thumbnails", () => hitCards().every((c) => c.loaded > 0) || /error/.test($("search-message").className), 8000).catch(() => {});
    out.steps.stock = { message: $("search-message").textContent, cards: hitCards() };
    const first = searchHits()[0] && searchHits()[0].querySelector("img").getBoundingClientRect();
    await shot("search-stock", first ? [{ x: Math.round(first.left + first.width / 2), y: Math.round(first.top + first.height / 2), colour: "#ee3333", want: true, label: "stock thumbnail" }] : []);
    searchHits()[0].querySelector(".hit-download").click();
    await until("download", () => /Saved|Added|rror|failed/.test(searchHits()[0].querySelector(".hit-outcome").textContent), 15000);
    out.steps.download = searchHits()[0].querySelector(".hit-outcome").textContent;
    out.steps.downloadMedia = window.__vorneloTest.mediaList ? window.__vorneloTest.mediaList.entries().map((e) => e.name) : null;
  };
  const searchTheWeb = async () => {
    $("search-tab-web").click();
    $("web-query").value = "fox";
    $("web-search").click();
    await until("web hits", () => (searchHits().length > 0 && searchHits()[0].dataset.url.includes("/web/")) || /error/.test($("search-message").className), 15000);
    out.steps.web = { message: $("search-message").textContent, cards: hitCards() };
    await shot("search-web", []);
  };
  // Speech generated from a text, its player in view.
  const generateSpeech = async () => {
    $("speech-text").value = "Hello from the window";
    $("speech-voice").value = "NOVA";
    $("speech-go").click();
    await until("speech", () => !$("speech-go").disabled && $("speech-message").textContent !== "Generating\u2026", 20000);
    const player = $("speech-player");
    out.steps.speech = { message: $("speech-message").textContent, engine: $("speech-engine").textContent,
      src: player.src.slice(0, 30), srcLength: player.src.length };
    player.scrollIntoView({ block: "center" });
    await sleep(100);
    const pr = player.getBoundingClientRect();
    out.steps.speech.player = { w: Math.round(pr.width), h: Math.round(pr.height),
      inView: pr.top >= 0 && pr.bottom <= window.innerHeight };
    await shot("search-speech", []);
  };
  const searchStandIns = async () => {
    window.__vorneloTest.panels.show("search");
    await until("search panel", () => $("stock-query") && $("stock-query").offsetParent !== null);
    await searchStock();
    await searchTheWeb();
    await generateSpeech();
  };
  // Session "proxies": a proxy of a short clip made from the panel, then one of a longer clip
  // cancelled from its row.
  const proxyRow = () => document.querySelector("#proxy-jobs li");
  const focusProxySource = async () => {
    await click(centre("proxy-source"));
    await until("field focus", () => document.activeElement === $("proxy-source"));
    await sleep(150);  // the first key must not race the focus change
  };
  const makeAProxy = async (paths) => {
    await focusProxySource();
    await typeText(paths.clip);
    await until("typed path", () => $("proxy-source").value === paths.clip);
    await click(centre("proxy-make"));
    await until("proxy done", () => proxyRow() && /done|failed/.test(proxyRow().className), 60000);
    const li = proxyRow();
    out.steps.proxy = { job: li.dataset.job, cls: li.className, bar: li.querySelector("progress").value,
                        pct: li.querySelector(".proxy-pct").textContent, outcome: li.querySelector(".proxy-outcome").textContent,
                        name: li.querySelector(".proxy-name").textContent, proxy: li.dataset.proxyPath };
    await shot("proxy-done", []);
  };
  // The longer clip, cancelled as soon as it reports progress.
  const cancelALongProxy = async (paths) => {
    await focusProxySource();
    await key("a", ["Control_L"]);
    await typeText(paths.long);
    await until("typed long path", () => $("proxy-source").value === paths.long);
    await click(centre("proxy-make"));
    await until("second job", () => proxyRow() && proxyRow().dataset.job !== out.steps.proxy.job, 20000);
    const li = proxyRow();
    await until("second job's progress", () => li.querySelector("progress").value > 0 || /done|failed/.test(li.className), 30000);
    out.steps.cancel = { before: li.querySelector("progress").value };
    await click(centre(li.querySelector(".proxy-cancel")));
    await until("cancelled", () => /done|failed/.test(li.className), 30000);
    Object.assign(out.steps.cancel, { cls: li.className, outcome: li.querySelector(".proxy-outcome").textContent });
    await shot("proxy-cancel", []);
  };
  const makeAndCancelProxies = async () => {
    const paths = JSON.parse(await T({ op: "readFile", name: "proxy-paths.json" }));
    await click(centre(document.querySelector('button[data-panel="proxies"]')));
    await until("proxies panel", () => $("proxy-source") && $("proxy-source").offsetParent !== null);
    await makeAProxy(paths);
    await cancelALongProxy(paths);
  };
  // Session "export": a 2-second project (its colour background and a text) exported small into
  // a file from the export dialog, then a longer export cancelled from its row.
  const exportRows = () => Array.from(document.querySelectorAll("#export-jobs li"));
  // The dialog as it opens: the canvas's size and rate, and the choices shown.
  const exportDefaults = async () => {
    await click(centre("export-btn"));
    await until("export dialog", () => !$("export-dialog").classList.contains("hidden"));
    const canvas = ui.state().project.settings.canvasSize;
    out.steps.defaults = { width: $("export-width").value, height: $("export-height").value, fps: $("export-fps").value,
      canvas: canvas.width + "x" + canvas.height, wavShown: $("export-wav").offsetParent !== null,
      soundOn: $("export-sound").checked && $("export-sound").offsetParent !== null,
      alphaShown: $("export-alpha").offsetParent !== null };
  };
  const exportSmall = async (paths) => {
    await setField("export-width", "320");
    await setField("export-height", "180");
    await setField("export-output", paths.short);
    await click(centre("export-start"));
    await until("first row", () => exportRows().length === 1, 20000);
    const first = exportRows()[0];
    let most = 0;
    await until("first export ends", () => {
      most = Math.max(most, first.querySelector(".export-bar").value);
      return first.dataset.status && first.dataset.status !== "running";
    }, 120000);
    out.steps.short = { status: first.dataset.status, bar: first.querySelector(".export-bar").value, most,
      counter: first.querySelector(".export-counter").textContent, outcome: first.querySelector(".export-outcome").textContent,
      cls: first.className };
  };
  // The longer one: the canvas size at 120 frames a second, cancelled once it reports frames.
  const cancelALongExport = async (paths) => {
    const canvas = ui.state().project.settings.canvasSize;
    await setField("export-width", String(canvas.width));
    await setField("export-height", String(canvas.height));
    await setField("export-fps", "120");
    await setField("export-output", paths.long);
    await click(centre("export-start"));
    await until("second row", () => exportRows().length === 2, 20000);
    const second = exportRows()[0];
    await until("second export's frames", () => second.querySelector(".export-bar").value > 0 || second.dataset.status !== undefined && second.dataset.status !== "running", 60000);
    out.steps.cancel = { before: second.querySelector(".export-bar").value };
    await click(centre(second.querySelector(".export-cancel")));
    await until("cancelled", () => second.dataset.status && second.dataset.status !== "running", 30000);
    Object.assign(out.steps.cancel, { status: second.dataset.status, outcome: second.querySelector(".export-outcome").textContent,
      cls: second.className });
    const box = document.querySelector(".export-dialog").getBoundingClientRect();
    await shot("export-dialog", [{ x: Math.round(box.right - 6), y: Math.round(box.bottom - 6), colour: "#1f232b", want: true, label: "the dialog" }]);
  };
  const exportAndCancel = async () => {
    const paths = JSON.parse(await T({ op: "readFile", name: "export-paths.json" }));
    const text = await addTextLasting("2");
    out.steps.text = { duration: allElements().find((e) => e.id === text.id).duration };
    await exportDefaults();
    await exportSmall(paths);
    await cancelALongExport(paths);
  };
  // Session "render-queue": two short exports and a long one added from the export dialog; the
  // panel's rows go queued, running, done in turn, the long one is cancelled while queued, and
  // the finished rows are cleared.
  const queueRowOf = (path) => Array.from(document.querySelectorAll("#render-queue-jobs li"))
    .find((li) => li.querySelector(".rq-name").title === path);
  // The statuses each row goes through, noted from now until stop(), and the status of the
  // first job when the second one started.
  const watchQueueRows = (paths) => {
    const seen = { a: [], b: [], c: [] };
    let bStartedWithA = null;
    const watch = () => {
      for (const k of ["a", "b", "c"]) {
        const r = queueRowOf(paths[k]);
        const st = r ? r.querySelector(".rq-status").textContent : "gone";
        if (seen[k][seen[k].length - 1] !== st) seen[k].push(st);
      }
      const b = queueRowOf(paths.b);
      if (bStartedWithA === null && b && b.querySelector(".rq-status").textContent === "running")
        bStartedWithA = queueRowOf(paths.a).querySelector(".rq-status").textContent;
    };
    const timer = setInterval(watch, 10);
    watch();
    return { seen, stop: () => { watch(); clearInterval(timer); return bStartedWithA; } };
  };
  // Three jobs added from the export dialog: a short one, a long one (120 frames, larger: long
  // enough for the third to be cancelled queued, also on a fast idle machine) and a third.
  const queueThreeExports = async (paths) => {
    await click(centre("export-btn"));
    await until("export dialog", () => !$("export-dialog").classList.contains("hidden"));
    await setField("export-width", "160");
    await setField("export-height", "90");
    const queued = () => $("export-message").textContent.startsWith("Added to the render queue");
    await setField("export-output", paths.a);
    await click(centre("export-enqueue"));
    await until("queued first", queued, 20000);
    await setField("export-width", "1280");
    await setField("export-height", "720");
    await setField("export-fps", "120");
    await setField("export-output", paths.b);
    $("export-message").textContent = "";
    await click(centre("export-enqueue"));
    await until("queued second", queued, 20000);
    await setField("export-output", paths.c);
    $("export-message").textContent = "";
    await click(centre("export-enqueue"));
    await until("queued long", queued, 20000);
    await click(centre("export-close"));
  };
  // The third job cancelled from its row while it waits.
  const cancelTheQueuedJob = async (paths) => {
    await until("three rows", () => queueRowOf(paths.a) && queueRowOf(paths.b) && queueRowOf(paths.c), 20000);
    const c = queueRowOf(paths.c);
    // The panel area is short: bring the row into its view first.
    c.scrollIntoView({ block: "center" });
    await ui.idle();
    out.steps.before = { c: c.querySelector(".rq-status").textContent };
    await click(centre(c.querySelector(".rq-cancel")));
    await until("long cancelled", () => queueRowOf(paths.c).querySelector(".rq-status").textContent === "canceled", 20000);
  };
  // The other two run to their end; what their rows went through.
  const bothJobsEnd = async (paths, watcher) => {
    await until("both done", () => ["a", "b"].every((k) => /done|failed|canceled/.test(queueRowOf(paths[k]).querySelector(".rq-status").textContent)), 120000);
    const bStartedWithA = watcher.stop();
    out.steps.rows = {};
    for (const k of ["a", "b", "c"]) {
      const r = queueRowOf(paths[k]);
      out.steps.rows[k] = { name: r.querySelector(".rq-name").textContent, status: r.querySelector(".rq-status").textContent,
        bar: r.querySelector(".rq-bar").value, cancelShown: !r.querySelector(".rq-cancel").hidden,
        error: r.querySelector(".rq-error").textContent };
    }
    out.steps.seen = watcher.seen;
    out.steps.bStartedWithA = bStartedWithA;
  };
  const clearTheFinishedRows = async () => {
    $("render-queue-clear").scrollIntoView({ block: "center" });
    await ui.idle();
    const clear = $("render-queue-clear").getBoundingClientRect();
    await shot("render-queue", [{ x: Math.round(clear.left + 3), y: Math.round(clear.top + clear.height / 2), colour: "#262b35", want: true, label: "Clear finished" }]);
    await click(centre("render-queue-clear"));
    await until("cleared", () => document.querySelectorAll("#render-queue-jobs li").length === 0, 20000);
    out.steps.cleared = document.querySelectorAll("#render-queue-jobs li").length;
  };
  const queueExports = async () => {
    const paths = JSON.parse(await T({ op: "readFile", name: "queue-paths.json" }));
    await addTextLasting("1");
    // The panel first, so that its rows follow every event from the first job's start on.
    await click(centre(document.querySelector('button[data-panel="render-queue"]')));
    await until("queue panel", () => $("render-queue-jobs") && $("render-queue-jobs").offsetParent !== null);
    const watcher = watchQueueRows(paths);
    await queueThreeExports(paths);
    await cancelTheQueuedJob(paths);
    await bothJobsEnd(paths, watcher);
    await clearTheFinishedRows();
  };
  // Session "preview": a picture added from a typed path, the frame at the playhead drawn, the
  // edit undone, and play moving the time readout.
  const firstFrame = async () => {
    await until("preview ready", () => ui.preview && ui.preview.state().ready, 60000);
    await viewPreview();
    await ui.preview.drawn();
    const stage = $("frame-preview-canvas"), dpr = window.devicePixelRatio || 1;
    out.steps.first = Object.assign({ monitor: Math.round(stage.clientWidth * dpr), monitorHeight: Math.round(stage.clientHeight * dpr) }, ui.preview.state());
  };
  // Two seconds on with Shift+Right (the focus on the page, not in a field): inside the picture.
  const stepIntoThePicture = async () => {
    await viewPreview();
    await click(centre("frame-preview-canvas"));
    await key("Right", ["Shift_L"]);
    await key("Right", ["Shift_L"]);
    await until("playhead moved", () => ui.state().playhead > 0);
    await ui.idle();
    await ui.preview.drawn();
    out.steps.drawn = Object.assign({ playhead: ui.state().playhead, readout: $("preview-time").textContent }, ui.preview.state());
  };
  // The page's side of a 640 x 360 frame, timed apart from the back end's serving: the
  // answer's bytes put on a canvas of that size (an ImageData over the bytes, no copy), read
  // back one pixel so that the put has happened. Means of twelve: the page's clock counts
  // whole milliseconds.
  const timeTheFrameBytes = async () => {
    const body = '{"args":{"mediaTimeTicks":' + ui.state().playhead + ',"outputSize":{"width":640,"height":360},"mediaPaths":' +
      JSON.stringify(ui.preview.mediaPaths()) + ',"project":' + JSON.stringify(ui.state().project) + "}}";
    const board = document.createElement("canvas");
    board.width = 640; board.height = 360;
    const g = board.getContext("2d");
    const serve = [], page = [];
    let size = null;
    for (let i = 0; i < 12; i++) {
      const t0 = performance.now();
      const buffer = await window.__VORNELO__.invokeRaw("render_frame", body);
      const t1 = performance.now();
      const v = new DataView(buffer), w = v.getUint32(0, true), h = v.getUint32(4, true);
      g.putImageData(new ImageData(new Uint8ClampedArray(buffer, 8, w * h * 4), w, h), 0, 0);
      g.getImageData(0, 0, 1, 1);
      page.push(performance.now() - t1);
      serve.push(t1 - t0);
      size = [w, h];
    }
    const mean = (a) => a.reduce((x, y) => x + y, 0) / a.length;
    out.steps.bytes = { size, serveMs: mean(serve), pageMs: mean(page), monitorDrawMs: ui.preview.state().drawMs };
  };
  // The picture in the monitor's middle, the background at its sides; the probe maker for
  // points across the monitor's middle row.
  const showThePicture = async () => {
    await viewPreview();
    const c = $("frame-preview-canvas").getBoundingClientRect();
    const at = (fx, colour, want, label) => ({ x: Math.round(c.left + c.width * fx), y: Math.round(c.top + c.height / 2), colour, want, label });
    await shot("preview-picture", [at(0.5, "#0000ff", true, "picture in the middle"), at(0.04, "#000000", true, "background left"),
      at(0.96, "#000000", true, "background right"), at(0.04, "#0000ff", false, "no picture at the left edge")]);
    return at;
  };
  const undoThePicture = async (at) => {
    await answered("undo", () => click(centre("undo")));
    await ui.preview.drawn();
    await viewPreview();
    out.steps.undone = { images: allElements().filter((e) => e.type === "image").length, state: ui.preview.state() };
    await shot("preview-undone", [at(0.5, "#000000", true, "background only"), at(0.5, "#0000ff", false, "no picture")]);
  };
  // Play moves the readout, and the scene's sound is asked for.
  const playTheScene = async () => {
    const before = $("preview-time").textContent;
    await viewPreview();
    await click(centre("preview-play"));
    await until("playing", () => ui.preview.state().playing);
    await until("time advances", () => $("preview-time").textContent !== before, 10000);
    await sleep(400);
    // The scene's blocks are asked for by the play (and started when the page has a sound output).
    await until("scene sound", () => window.__vorneloTest.sceneSound.stats().answers > 0 || window.__vorneloTest.sceneSound.stats().error, 20000);
    // Sound against picture, read from the page's audio clock and the play clock a few times.
    const sync = [];
    for (let i = 0; i < 4; i++) { sync.push(window.__vorneloTest.sceneSound.sync()); await sleep(250); }
    out.steps.play = { before, after: $("preview-time").textContent, playing: ui.preview.state().playing,
      sound: window.__vorneloTest.sceneSound.stats(), sync };
    await click(centre("preview-play"));
    await until("paused", () => !ui.preview.state().playing);
    await ui.preview.drawn();  // no frame in flight when the window closes
  };
  const previewFrames = async () => {
    const png = (await T({ op: "readFile", name: "preview-path.txt" })).trim();
    await firstFrame();
    const picture = await addPictureByPath(png);
    out.steps.added = picture ? { start: picture.startTime, duration: picture.duration, mediaId: picture.mediaId } : null;
    await stepIntoThePicture();
    await timeTheFrameBytes();
    const at = await showThePicture();
    await undoThePicture(at);
    await playTheScene();
  };
  // Session "anamorphic": a clip stored 720 x 576 with pixels 64:45 wide (a DV camera's), added
  // under the monitor: shown at 16:9, it fills the 16:9 monitor from edge to edge, without bars
  // at its sides.
  const addTheClipUnderTheMonitor = async (clip) => {
    await until("preview ready", () => ui.preview && ui.preview.state().ready, 60000);
    await viewPreview();
    $("preview-kind").value = "video";
    await typePreviewPath(clip);
    await answered("add clip", () => click(centre("preview-add-btn")));
    await ui.preview.drawn();
    await viewPreview();
    out.steps.shown = ui.preview.state();
  };
  // Points across the drawn frame (its width as drawn, centred in the monitor's canvas): a
  // squeezed picture (5:4) would leave them at its sides black.
  const fillsTheMonitor = async () => {
    const c = $("frame-preview-canvas").getBoundingClientRect();
    const fw = Math.min(c.width, out.steps.shown.width / (window.devicePixelRatio || 1));
    const at = (fx, label) => ({ x: Math.round(c.left + (c.width - fw) / 2 + fw * fx), y: Math.round(c.top + c.height / 2), colour: "#0000ff", want: true, label });
    await shot("anamorphic", [at(0.05, "picture at the frame's left edge"), at(0.5, "picture in the middle"),
      at(0.95, "picture at the frame's right edge")]);
  };
  const anamorphicClip = async () => {
    const clip = (await T({ op: "readFile", name: "preview-path.txt" })).trim();
    await addTheClipUnderTheMonitor(clip);
    await fillsTheMonitor();
  };
  // Sessions "portrait" and "drawing": a portrait phone photo stored sideways, its orientation
  // recorded: upright in the monitor, red above blue, with the background at its sides. A small
  // SVG drawing: drawn, filling the frame's height, its disc black on its white ground.
  // The picture added under the monitor and the playhead a second into it; the probe maker for
  // points of the monitor.
  const showTheStill = async (file) => {
    await until("preview ready", () => ui.preview && ui.preview.state().ready, 60000);
    await viewPreview();
    await ui.preview.drawn();
    const picture = await addPictureByPath(file);
    out.steps.added = picture ? { mediaId: picture.mediaId, duration: picture.duration } : null;
    await viewPreview();
    await click(centre("frame-preview-canvas"));
    await key("Right", ["Shift_L"]);
    await until("playhead moved", () => ui.state().playhead > 0);
    await ui.idle();
    await ui.preview.drawn();
    out.steps.drawn = ui.preview.state();
    await viewPreview();
    const c = $("frame-preview-canvas").getBoundingClientRect();
    return (fx, fy, colour, want, label) => ({ x: Math.round(c.left + c.width * fx), y: Math.round(c.top + c.height * fy), colour, want, label });
  };
  const theDrawing = (at) => shot("drawing", [at(0.5, 0.5, "#000000", true, "the disc"), at(0.5, 0.04, "#ffffff", true, "its ground above"),
    at(0.1, 0.5, "#000000", true, "background beside the square drawing"), at(0.1, 0.5, "#ffffff", false, "no ground beside")]);
  const thePortrait = (at) => shot("portrait", [at(0.5, 0.2, "#ff0000", true, "red above"), at(0.5, 0.8, "#0000ff", true, "blue below"),
    at(0.25, 0.5, "#000000", true, "background beside the upright photo"), at(0.25, 0.5, "#ff0000", false, "not drawn sideways")]);
  // Imported through the media panel (its bytes as the file chooser hands them over), the
  // photo's facts give its upright size.
  const photoFacts = async (file) => {
    const copy = await inv("write_temp_media", { bytes: [], ext: "jpg" });
    await inv("execute_ffmpeg", { payload: { command: 'ffmpeg -y -i "' + file + '" -c copy -f image2 "' + copy + '"' } });
    const bytes = Uint8Array.from(atob((await inv("read_temp_media", { path: copy })).data), (ch) => ch.charCodeAt(0));
    const P = await showMediaPanel();
    await P.importFiles([new File([bytes], "photo.jpg", { type: "image/jpeg" })]);
    const entry = P.entries().find((x) => x.name === "photo.jpg");
    out.steps.facts = entry ? { type: entry.type, width: entry.width, height: entry.height, tagged: bytes[2] === 0xff && bytes[3] === 0xe1 } : null;
  };
  const stillPictures = async () => {
    const file = (await T({ op: "readFile", name: session + "-path.txt" })).trim();
    const at = await showTheStill(file);
    if (session === "drawing") {
      await theDrawing(at);
    } else {
      await thePortrait(at);
      await photoFacts(file);
    }
  };
  // Sessions "audio" and "audio-missing": the audio panel on media assets: a separation (four
  // stems, each added to the media), a mix with the vocals muted, the deep voice, and a slow
  // separation cancelled from its row; without the model package only the not-installed text.
  const mediaNames = () => window.__vorneloTest.mediaList.entries().map((e) => e.name);
  const audioRows = () => Array.from(document.querySelectorAll("#audio-jobs li"));
  const lastAudioRow = () => audioRows()[audioRows().length - 1];
  const showTab = (id) => click(centre(document.querySelector('button[data-panel="' + id + '"]')));
  // Both sounds in the first rows of the list, above the timeline.
  const importTwoSounds = async (P) => {
    const wavOf = async (name, hz, seconds) => {
      const p = await inv("write_temp_media", { bytes: [], ext: "wav" });
      await inv("execute_ffmpeg", { payload: { command: "ffmpeg -y -f lavfi -i sine=frequency=" + hz + ":sample_rate=48000:duration=" + (seconds || 1) + " -ac 2 '" + p + "'" } });
      const m = await inv("read_temp_media", { path: p });
      return new File([Uint8Array.from(atob(m.data), (ch) => ch.charCodeAt(0))], name, { type: "audio/wav" });
    };
    await P.importFiles([await wavOf("slow.wav", 330, 3), await wavOf("song.wav", 440)]);
  };
  // A sound chosen in the media panel and taken as the audio panel's source.
  const pickTheSound = async (P, name) => {
    await showTab("media");
    await until("media rows", () => document.querySelector('[data-asset-id="' + P.entries().find((e) => e.name === name).id + '"]'));
    // The row at the top of the list, where the panel shows it.
    $("media-list").scrollTop = P.entries().findIndex((e) => e.name === name) * 56;
    $("media-list").dispatchEvent(new Event("scroll"));
    await sleep(50);
    await click(centre(document.querySelector('[data-asset-id="' + P.entries().find((e) => e.name === name).id + '"]')));
    await until("media selection", () => P.selectedEntry() && P.selectedEntry().name === name);
    await showTab("audio");
    await until("audio panel", () => $("audio-separate") && $("audio-separate").offsetParent !== null);
    await click(centre("audio-target"));
    await until("audio source " + name, () => $("audio-path").value.endsWith(".wav") && $("audio-target").textContent === name);
  };
  // First the slow separation, cancelled from its row, while both inputs are the top rows.
  const cancelASlowSeparation = async (P) => {
    await pickTheSound(P, "slow.wav");
    await pressInView("audio-separate");
    await until("cancel button", () => lastAudioRow() && lastAudioRow().querySelector(".audio-cancel"), 30000);
    await pressInView(lastAudioRow().querySelector(".audio-cancel"));
    // A state that comes: on two cores busy with the rest of the suite the cancelled row has
    // taken over 20 s to show.
    await until("cancelled", () => lastAudioRow().dataset.state !== "running", 90000);
    out.steps.cancel = { state: lastAudioRow().dataset.state, text: lastAudioRow().textContent, added: mediaNames().length - 2 };
    await shot("audio-cancel", [rowEdge(lastAudioRow(), "#d08a2c", 3)]);
  };
  // The audio jobs' waits are for a state that comes: long enough for a machine busy with other
  // work, where a separation or the voice changer has taken over a minute.
  const separateTheSong = async (P) => {
    await pickTheSound(P, "song.wav");
    await pressInView("audio-separate");
    await until("separation", () => lastAudioRow() && /song/.test(lastAudioRow().textContent) && lastAudioRow().dataset.state !== "running", 150000);
    out.steps.separate = { state: lastAudioRow().dataset.state, text: lastAudioRow().textContent };
  };
  // The four stems, each added to the media.
  const theStems = async () => {
    await until("stems in media", () => mediaNames().filter((n) => /^(vocals|drums|bass|other)\.wav$/.test(n)).length === 4, 30000);
    out.steps.separate.stems = Array.from(document.querySelectorAll(".audio-stem")).map((r) => r.dataset.stem);
    out.steps.separate.media = mediaNames().slice().sort();
    await shot("audio-stems", [rowEdge(lastAudioRow(), "#3a9b5c", 3)]);
  };
  const mixWithoutTheVocals = async () => {
    const vocals = $("audio-gain-vocals");
    vocals.value = "0";
    vocals.dispatchEvent(new Event("input"));
    await pressInView("audio-render-mix");
    await until("mix", () => lastAudioRow().dataset.state !== "running" && /Stem mix/.test(lastAudioRow().textContent), 150000);
    await until("mix in media", () => mediaNames().some((n) => /^remix-mix-\d+\.wav$/.test(n)), 30000);
    out.steps.mix = { state: lastAudioRow().dataset.state, media: mediaNames().filter((n) => n.startsWith("remix-")).length };
  };
  const theDeepVoice = async () => {
    await pressInView("audio-voice");
    $("audio-preset").value = "deep";
    $("audio-preset").dispatchEvent(new Event("change"));
    await pressInView("audio-voice-apply");
    await until("voice", () => /Voice changer/.test(lastAudioRow().textContent) && lastAudioRow().dataset.state !== "running", 150000);
    await until("voice in media", () => mediaNames().some((n) => /-vc-vc-\d+\.wav$/.test(n)), 30000);
    out.steps.voice = { state: lastAudioRow().dataset.state, media: mediaNames().filter((n) => n.includes("-vc-vc-")).length };
  };
  const audioPanel = async () => {
    const P = await showMediaPanel();
    await importTwoSounds(P);
    if (session === "audio") await cancelASlowSeparation(P);
    await separateTheSong(P);
    if (session === "audio-missing") {
      await shot("audio-missing", [rowEdge(lastAudioRow(), "#c94040", 3)]);
    } else {
      await theStems();
      await mixWithoutTheVocals();
      await theDeepVoice();
    }
  };
  // Session "models": the model manager against stand-ins of the model service: Set up
  // on-device AI with its one bar and phases, then the upscaler downloaded (a screenshot mid-way
  // and one at the end), then deleted after the confirmation.
  const modelRow = (id) => document.querySelector('.model-row[data-model="' + id + '"]');
  const upscalerRow = () => modelRow("real_esrgan_x4");
  const modelRowsBefore = async () => {
    window.__vorneloTest.panels.show("models");
    await until("models panel", () => $("models-setup") && $("models-setup").offsetParent !== null && document.querySelectorAll(".model-row").length === 3 && $("text-model-state").textContent !== "\u2026");
    const music = modelRow("ace_step_3b");
    out.steps.before = { text: $("text-model-state").textContent, musicNote: music.querySelector(".model-message").textContent,
                         musicDownload: !!music.querySelector(".model-download"),
                         sizes: Array.from(document.querySelectorAll(".model-size")).map((e) => e.textContent) };
  };
  const setUpOnDeviceAi = async () => {
    const phases = [];
    window.__VORNELO__.listen("download:phase", () => phases.push($("models-setup-phase").textContent));
    await pressInView($("models-setup"));
    await until("set-up done", () => $("models-setup-phase").textContent === "Done" || $("models-setup-error").textContent, 60000);
    await until("text model installed", () => $("text-model-state").textContent === "Installed" || $("models-setup-error").textContent, 10000);
    out.steps.setup = { state: $("text-model-state").textContent, phase: $("models-setup-phase").textContent,
                        bar: $("models-setup-bar").value, error: $("models-setup-error").textContent, phases };
  };
  const downloadTheUpscaler = async () => {
    await pressInView(upscalerRow().querySelector(".model-download"));
    await until("download mid-way", () => { const b = upscalerRow().querySelector(".model-bar"); return b.value > 0 && b.value < 100; }, 30000);
    out.steps.mid = { bar: upscalerRow().querySelector(".model-bar").value, state: upscalerRow().querySelector(".model-state").textContent };
    await shot("models-downloading", [rowEdge(upscalerRow(), "#d08a2c", 2)]);
    await until("upscaler installed", () => upscalerRow().querySelector(".model-state").textContent === "Installed" || upscalerRow().querySelector(".model-message").textContent.startsWith("Fail"), 60000);
    out.steps.installed = { state: upscalerRow().querySelector(".model-state").textContent, message: upscalerRow().querySelector(".model-message").textContent };
    await shot("models-installed", [rowEdge(upscalerRow(), "#3a9b5c", 2)]);
  };
  const deleteTheUpscaler = async () => {
    await pressInView(upscalerRow().querySelector(".model-delete"));
    await until("confirmation", () => $("dialog-ok"));
    await click(centre("dialog-ok"));
    await until("deleted", () => upscalerRow().querySelector(".model-message").textContent !== out.steps.installed.message, 20000);
    out.steps.deleted = { state: upscalerRow().querySelector(".model-state").textContent, message: upscalerRow().querySelector(".model-message").textContent };
  };
  const modelsPanel = async () => {
    await modelRowsBefore();
    await setUpOnDeviceAi();
    await downloadTheUpscaler();
    await deleteTheUpscaler();
  };
  // What each session does, by the name the test gives it.
  const sessions = {
    "1": editANewProject, "2": reopenAndMeasure, media: importInsertAndRemove, analysis: markSilenceAndCuts,
    assistant: planCheckAndRun, search: searchStandIns, proxies: makeAndCancelProxies, export: exportAndCancel,
    "render-queue": queueExports, preview: previewFrames, anamorphic: anamorphicClip, portrait: stillPictures,
    drawing: stillPictures, audio: audioPanel, "audio-missing": audioPanel, models: modelsPanel
  };
  const session = (await T({ op: "readFile", name: "session.txt" })).trim();
  try {
    out.ready = await ui.ready;
    await ui.idle();
    const run = sessions[session];
    if (run) await run();
    out.unknown = await window.__VORNELO__.invoke("no_such_command", {}).then(() => "answered", (e) => String(e));
  } catch (e) { out.error = String(e) + " at " + String(e && e.stack); }
  out.status = $("status-text").textContent;
  await T({ op: "report", text: JSON.stringify(out) });
  await T({ op: "close" });
})();
