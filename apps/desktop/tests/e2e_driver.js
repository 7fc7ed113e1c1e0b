// Drives the real window through real input (XTest, sent by the test harness of development
// builds) and reports what the page and the back end answered. Session 1 edits a new project;
// session 2 (the same home directory, after a restart) checks that it was kept, then measures.
(async function () {
  const { T, ui, out, $, sleep, input, until, click, centre, key, typeText, typeSentence, setField, scene, allElements, drag, answered, shot } =
    vorneloE2e({ wait: 8000, step: 15, detail: "focus" });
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
  // A picture added from a path typed under the monitor; the element it made.
  const addPictureByPath = async (path) => {
    const names = { "/": "slash", ".": "period", "-": "minus", "_": "underscore" };
    await click(centre("preview-path"));
    await until("path focus", () => document.activeElement === $("preview-path"));
    await sleep(150);
    await input(Array.from(path).flatMap((c) => [{ t: "keydown", key: names[c] || c, delay: 8 }, { t: "keyup", key: names[c] || c, delay: 8 }]));
    await until("typed path", () => $("preview-path").value === path);
    await viewPreview();
    await answered("add picture", () => click(centre("preview-add-btn")));
    return allElements().find((e) => e.type === "image");
  };
  const textTracks = () => scene().tracks.overlay.filter((t) => t.type === "text");
  const byContent = (c) => allElements().find((e) => e.params && e.params.content === c);
  // Probe points inside a clip's body (above its label) and just outside its ends.
  const inside = (id, colour, label) => { const r = ui.timeline.clipRect(id); return { x: Math.round(r.x + r.w * 0.75), y: Math.round(r.y + 5), colour, want: true, label }; };
  const TEXT = "#8b5ccc";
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
  const editANewProject = async () => {
    // Two texts from a fast double click: both kept, in order.
    const add = centre("add-text");
    await answered("double click", () => input([{ t: "move", x: add.x, y: add.y }, { t: "down" }, { t: "up" }, { t: "down" }, { t: "up" }]), 2);
    const t1 = byContent("Text 1"), t2 = byContent("Text 2");
    out.steps.add = { texts: allElements().filter((e) => e.type === "text").length, t1: !!t1, t2: !!t2, canUndo: ui.state().canUndo };
    await shot("add", [inside(t1.id, TEXT, "Text 1"), inside(t2.id, TEXT, "Text 2")]);
    // Drag Text 1 by 120 pixels: its start moves by the time those pixels stand for.
    const view = ui.timeline.state.view;
    let r = ui.timeline.clipRect(t1.id);
    const from = { x: Math.round(r.x + r.w / 2), y: Math.round(r.y + r.h / 2) };
    await answered("move", () => drag(from, { x: from.x + 120, y: from.y }));
    const moved = byContent("Text 1");
    out.steps.move = { startTime: moved.startTime, want: Math.round(120 * 1e6 / view.pxPerSecond), duration: moved.duration };
    r = ui.timeline.clipRect(t1.id);
    await shot("move", [inside(t1.id, TEXT, "moved"), { x: Math.round(r.x - 30), y: Math.round(r.y + 5), colour: TEXT, want: false, label: "left of moved" }]);
    // Trim its end by 60 pixels.
    const end = { x: Math.round(r.x + r.w - 2), y: Math.round(r.y + r.h / 2) };
    await answered("trim", () => drag(end, { x: end.x - 60, y: end.y }));
    const trimmed = byContent("Text 1");
    out.steps.trim = { startTime: trimmed.startTime, duration: trimmed.duration, want: 3000000 - Math.round(60 * 1e6 / view.pxPerSecond) };
    r = ui.timeline.clipRect(t1.id);
    await shot("trim", [inside(t1.id, TEXT, "trimmed"), { x: Math.round(r.x + r.w + 20), y: Math.round(r.y + 5), colour: TEXT, want: false, label: "past the trimmed end" }]);
    // Split at the playhead: click the ruler over the middle of the clip, select it, press S.
    const mid = ui.timeline.pointFor(trimmed.startTime + trimmed.duration / 2, -1);
    await click({ x: Math.round(mid.x), y: Math.round(mid.y) });
    await until("playhead", () => ui.state().playhead > trimmed.startTime);
    await click({ x: Math.round(r.x + 10), y: Math.round(r.y + r.h / 2) });
    await until("selection", () => ui.state().selection.some((s) => s.elementId === t1.id));
    const track = ui.state().selection[0].trackId;
    await answered("split", () => key("s"));
    const pieces = () => ui.timeline.rowsOf(scene()).find((x) => x.track.id === track).track.elements;
    out.steps.split = { pieces: pieces().length, playhead: ui.state().playhead, starts: pieces().map((e) => e.startTime), ends: pieces().map((e) => e.startTime + e.duration) };
    // Delete the right piece.
    const right = pieces().slice().sort((a, b) => b.startTime - a.startTime)[0];
    const rr = ui.timeline.clipRect(right.id);
    await click({ x: Math.round(rr.x + rr.w / 2), y: Math.round(rr.y + rr.h / 2) });
    await until("select right piece", () => ui.state().selection.length === 1 && ui.state().selection[0].elementId === right.id);
    await answered("delete", () => key("Delete"));
    out.steps.del = { pieces: pieces().length };
    await shot("delete", [{ x: Math.round(rr.x + rr.w / 2), y: Math.round(rr.y + 5), colour: TEXT, want: false, label: "deleted piece" }]);
    // Undo twice (the delete, the split), then redo the split.
    await answered("undo", () => key("z", ["Control_L"]));
    await answered("undo", () => key("z", ["Control_L"]));
    out.steps.undo = { pieces: pieces().length, duration: pieces()[0].duration, canRedo: ui.state().canRedo };
    await answered("redo", () => key("z", ["Control_L", "Shift_L"]));
    out.steps.redo = { pieces: pieces().length, canRedo: ui.state().canRedo, canUndo: ui.state().canUndo };
    // Dragging the seam between the two pieces rolls the cut; text has no source to roll, so
    // the back end refuses: the error shows in the status line and the project stays as it was.
    const [lp, rp] = pieces().slice().sort((a, b) => a.startTime - b.startTime);
    const seam = ui.timeline.clipRect(rp.id);
    const beforeRoll = ui.projectText(), rollSent = ui.answers().length;
    await drag({ x: Math.round(seam.x), y: Math.round(seam.y + seam.h / 2) }, { x: Math.round(seam.x + 30), y: Math.round(seam.y + seam.h / 2) });
    await until("roll answer", () => ui.answers().length > rollSent);
    await ui.idle();
    const rollAnswer = ui.answers()[rollSent];
    out.steps.roll = { cmd: rollAnswer.cmd, ok: rollAnswer.ok, error: rollAnswer.error || null, status: $("status-text").textContent,
      unchanged: ui.projectText() === beforeRoll, left: lp.id, label: ui.timeline.label(lp) };
    // Text 2 dragged onto the last row lands on a new track of its own.
    const t2r = ui.timeline.clipRect(t2.id);
    const tracksBefore = textTracks().length;
    const newRow = ui.timeline.pointFor(0, ui.timeline.rowsOf(scene()).length);
    await answered("new track", () => drag({ x: Math.round(t2r.x + t2r.w / 2), y: Math.round(t2r.y + t2r.h / 2) },
      { x: Math.round(t2r.x + t2r.w / 2), y: Math.round(newRow.y) }));
    const home = ui.timeline.rowsOf(scene()).find((x) => x.track.elements.some((e) => e.id === t2.id));
    out.steps.newTrack = { before: tracksBefore, after: textTracks().length, alone: home.track.elements.length, startTime: byContent("Text 2").startTime };
    // A value that is not a time is refused in the inspector, with a message, and not sent.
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
    // Rename the scene by typing, and add a scene through its dialog.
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
    // Back to the first scene, so the next start shows the texts.
    const first = document.querySelector("#scenes li");
    await answered("switch", () => click(centre(first)));
    out.window = JSON.parse(await T({ op: "windowInfo" }));
    out.projectId = ui.state().projectId;
    out.finalText = ui.projectText();
    // The assistant: a greeting and a help question typed and sent with Enter, then a chip.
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
    // Settings: save a key for one service.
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
  const reopenAndMeasure = async () => {
    // The project of the last session is back, with an empty history.
    const p = ui.state().project;
    out.steps.reopen = { projectId: ui.state().projectId, text: ui.projectText(), scenes: p.scenes.map((s) => s.name),
      canUndo: ui.state().canUndo, title: document.title };
    const tt = allElements().filter((e) => e.type === "text");
    await shot("reopen", tt.map((e) => inside(e.id, TEXT, "kept " + e.params.content)));
    // Rename the project through the project list: only its name changes in the kept text.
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
    // A free value's number kind survives the window: 1.0 stays 1.0 next to an integer 1.
    const floatDoc = await T({ op: "readFile", name: "float.json" });
    await ui.importProject(floatDoc);
    await ui.idle();
    await answered("edit with floats", () => key("m"));
    out.steps.floats = { text: ui.projectText() };
    // A stored project the back end cannot read is kept as it was and marked.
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
    // Deleting asks first; once confirmed the project is gone from the list.
    await click(centre(row.querySelector(".project-delete")));
    await until("confirmation", () => !!$("dialog-ok"));
    await click(centre("dialog-ok"));
    await until("list again", () => !!$("projects-dialog") && !document.querySelector('[data-project-id="' + badId + '"]'));
    out.steps.unreadable.afterDelete = !!document.querySelector('[data-project-id="' + badId + '"]');
    await click(centre("projects-close"));
    // Round trips at three sizes (key press -> answer applied -> painted) and a zoom step.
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
  const importInsertAndRemove = async () => {
    // The media panel through its own import road, with files built here: a PNG from a
    // canvas, a WAV by hand and a short video that ffmpeg makes.
    const inv = (c, a) => window.__VORNELO__.invoke(c, a);
    window.Vornelo.panels.show("media");
    await until("media panel", () => window.Vornelo.mediaPanel);
    const P = window.Vornelo.mediaPanel;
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
    const video = P.entries().find((e) => e.type === "video");
    await answered("insert", () => { document.querySelector('[data-asset-id="' + video.id + '"]').click(); $("media-insert").click(); });
    const inserted = allElements().find((e) => e.mediaId === video.id);
    out.steps.inserted = inserted ? { mediaId: inserted.mediaId, want: video.id, duration: inserted.duration } : null;
    const tone = P.entries().find((e) => e.type === "audio");
    document.querySelector('[data-asset-id="' + tone.id + '"]').click();
    $("media-remove").click();
    await until("removal", () => P.entries().length === 2);
    out.steps.removed = { left: P.entries().map((e) => e.name).sort() };
    await shot("media", []);
    // Deleting the project asks through the native prompt, answered here with real clicks on
    // its buttons: Cancel keeps everything; Delete removes the media and opens a new project.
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
  const markSilenceAndCuts = async () => {
    // Silence and scene cuts of imported media, drawn on their clips: a 6 s tone silent from
    // 1.5 to 2.5 s and from 4 to 5 s, and a 6 s video of three colours cut at 2 and 4 s.
    const inv = (c, a) => window.__VORNELO__.invoke(c, a);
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
    window.Vornelo.panels.show("media");
    await until("media panel", () => window.Vornelo.mediaPanel);
    const P = window.Vornelo.mediaPanel;
    await P.importFiles([new File([wav], "gaps.wav", { type: "audio/wav" }), new File([mp4], "cuts.mp4", { type: "video/mp4" })]);
    const row = (type) => document.querySelector('[data-asset-id="' + P.entries().find((e) => e.type === type).id + '"]');
    for (const type of ["video", "audio"]) await answered("insert " + type, () => { row(type).click(); $("media-insert").click(); });
    const elementOf = (type) => allElements().find((e) => e.type === type);
    ui.timeline.fit();
    await ui.idle();
    const A = window.Vornelo.analysisMarks;
    // Smart cut of the sound from its row in the media panel: the clip using it shows them.
    row("audio").click();
    $("media-analyse").click();
    await until("analysis panel", () => $("analysis-path") && $("analysis-path").value !== "");
    const status = () => $("analysis-status").textContent;
    const runAndWait = async (button, done) => { $(button).click(); await until(button, () => done.test(status()), 30000); await ui.idle(); };
    $("analysis-mode").value = "silence";
    await runAndWait("analysis-smart", /ranges in|rror|fail/);
    out.steps.smartFromRow = { status: status(), ranges: (A.get(elementOf("audio").id) || { ranges: [] }).ranges };
    // Find silence and Find scene cuts on the clips selected in the timeline by real clicks.
    const pick = async (type) => {
      const e = elementOf(type), r = ui.timeline.clipRect(e.id);
      await click({ x: Math.round(r.x + r.w * 0.1), y: Math.round(r.y + r.h / 2) });
      await until("select " + type, () => ui.state().selection.some((x) => x.elementId === e.id));
      await until("path of " + type, () => $("analysis-path").value !== "" && $("analysis-target").textContent === ui.timeline.label(e));
      return e;
    };
    const audio = await pick("audio");
    const shown = { target: $("analysis-target").textContent, path: $("analysis-path").value };
    await runAndWait("analysis-silence", /ranges in|rror|fail/);
    const silence = { status: status(), ranges: A.get(audio.id).ranges };
    const video = await pick("video");
    await runAndWait("analysis-scenes", /scene cuts in|rror|fail/);
    const scenes = { status: status(), cuts: A.get(video.id).cuts, listed: document.querySelectorAll("#analysis-list li.cut").length };
    await ui.idle();
    // What the timeline shows: a shaded stretch per range, a tick per cut, checked on the
    // screenshot at their places (and not between them).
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
  const planCheckAndRun = async () => {
    // The assistant plans a typed request on the selected element, checks it, and runs it
    // through pre-flight and dispatch; on an empty timeline pre-flight stops the run.
    const ask = async (text) => {
      const count = ui.assistant.entries().length;
      await clickToFocus("assistant-input");
      await sleep(150);  // the first key must not race the focus change
      await typeSentence(text);
      await until("typed " + text, () => $("assistant-input").value === text);
      await key("Return");
      await until("answer to " + text, () => ui.assistant.entries().length >= count + 2);
      await ui.assistant.idle();
      const e = ui.assistant.entries();
      return { tag: e[e.length - 2].tag, text: e[e.length - 1].text, plan: e[e.length - 1].plan || null };
    };
    const run = async () => {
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
    const text = await addAndSelectText("add text");
    const split = await ask("split at 0:02 then fade out the end");
    out.steps.plan = { selected: text.id, tag: split.tag, steps: split.plan && split.plan.steps, ok: split.plan && split.plan.ok,
      issues: split.plan && split.plan.issues, context: split.plan && split.plan.context, shown: shownSteps(),
      validation: document.querySelector("#assistant-log > li:last-child .plan-validation").textContent };
    out.steps.run = await run();
    out.steps.runShown = shownSteps();
    const pieces = allElements().filter((e) => e.type === "text");
    out.steps.runApplied = { pieces: pieces.length, names: pieces.map((e) => e.name), canUndo: ui.state().canUndo };
    await shot("assistant-run", []);
    // A new project: nothing on the timeline, so a trim stops at pre-flight.
    await ui.createProject();
    await ui.idle();
    const trim = await ask("trim the clip to 3 seconds");
    out.steps.trimPlan = { tag: trim.tag, steps: trim.plan && trim.plan.steps };
    out.steps.trimRun = await run();
    out.steps.trimShown = shownSteps();
    await shot("assistant-refused", []);
    // A text overlay typed in plain words ends as a text element, undoable and redoable.
    const overlay = await ask("insert a text overlay saying Big sale at the top");
    out.steps.textPlan = { tag: overlay.tag, steps: overlay.plan && overlay.plan.steps, ok: overlay.plan && overlay.plan.ok };
    const textTracksBefore = textTracks().length;
    out.steps.textRun = await run();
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
    // A filter look asked for in plain words on a selected text element: planned as an effect
    // and shown in plain words.
    const target = await addAndSelectText("add text for the filter");
    const look = await ask("apply a cinematic filter");
    out.steps.filterPlan = { selected: target.id, tag: look.tag, steps: look.plan && look.plan.steps,
      ok: look.plan && look.plan.ok };
    out.steps.filterRun = await run();
    out.steps.filterShown = shownSteps();
    await shot("assistant-filter", []);
  };
  const searchStandIns = async () => {
    // The search panel against the loopback stand-ins the test started: a stock search, a web
    // image search and a speech generation, each shown in the window.
    window.Vornelo.panels.show("search");
    await until("search panel", () => $("stock-query") && $("stock-query").offsetParent !== null);
    const hits = () => Array.from(document.querySelectorAll("#search-results .hit"));
    const cards = () => hits().map((h) => ({ url: h.dataset.url, facts: h.querySelector(".hit-facts").textContent,
      loaded: (h.querySelector("img") || {}).naturalWidth || 0 }));
    $("stock-query").value = "sea";
    $("stock-count").value = "2";
    $("stock-search").click();
    await until("stock hits", () => hits().length > 0 || /error/.test($("search-message").className), 15000);
    await until("stock thumbnails", () => cards().every((c) => c.loaded > 0) || /error/.test($("search-message").className), 8000).catch(() => {});
    out.steps.stock = { message: $("search-message").textContent, cards: cards() };
    const first = hits()[0] && hits()[0].querySelector("img").getBoundingClientRect();
    await shot("search-stock", first ? [{ x: Math.round(first.left + first.width / 2), y: Math.round(first.top + first.height / 2), colour: "#ee3333", want: true, label: "stock thumbnail" }] : []);
    hits()[0].querySelector(".hit-download").click();
    await until("download", () => /Saved|Added|rror|failed/.test(hits()[0].querySelector(".hit-outcome").textContent), 15000);
    out.steps.download = hits()[0].querySelector(".hit-outcome").textContent;
    out.steps.downloadMedia = window.Vornelo.mediaPanel ? window.Vornelo.mediaPanel.entries().map((e) => e.name) : null;

    $("search-tab-web").click();
    $("web-query").value = "fox";
    $("web-search").click();
    await until("web hits", () => (hits().length > 0 && hits()[0].dataset.url.includes("/web/")) || /error/.test($("search-message").className), 15000);
    out.steps.web = { message: $("search-message").textContent, cards: cards() };
    await shot("search-web", []);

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
  const makeAndCancelProxies = async () => {
    // The proxies panel: a proxy of a short clip made from the panel, then one of a longer
    // clip cancelled from its row.
    const paths = JSON.parse(await T({ op: "readFile", name: "proxy-paths.json" }));
    const keyName = { "/": "slash", ".": "period", "-": "minus", "_": "underscore" };
    const typePath = (text) => input(Array.from(text).flatMap((c) => [{ t: "keydown", key: keyName[c] || c, delay: 8 }, { t: "keyup", key: keyName[c] || c, delay: 8 }]));
    await click(centre(document.querySelector('button[data-panel="proxies"]')));
    await until("proxies panel", () => $("proxy-source") && $("proxy-source").offsetParent !== null);
    const rowOf = () => document.querySelector("#proxy-jobs li");
    const focusField = async () => {
      await click(centre("proxy-source"));
      await until("field focus", () => document.activeElement === $("proxy-source"));
      await sleep(150);  // the first key must not race the focus change
    };
    await focusField();
    await typePath(paths.clip);
    await until("typed path", () => $("proxy-source").value === paths.clip);
    await click(centre("proxy-make"));
    await until("proxy done", () => rowOf() && /done|failed/.test(rowOf().className), 60000);
    let li = rowOf();
    out.steps.proxy = { job: li.dataset.job, cls: li.className, bar: li.querySelector("progress").value,
                        pct: li.querySelector(".proxy-pct").textContent, outcome: li.querySelector(".proxy-outcome").textContent,
                        name: li.querySelector(".proxy-name").textContent, proxy: li.dataset.proxyPath };
    await shot("proxy-done", []);
    // The longer clip, cancelled as soon as it reports progress.
    await focusField();
    await key("a", ["Control_L"]);
    await typePath(paths.long);
    await until("typed long path", () => $("proxy-source").value === paths.long);
    await click(centre("proxy-make"));
    await until("second job", () => rowOf() && rowOf().dataset.job !== out.steps.proxy.job, 20000);
    li = rowOf();
    await until("second job's progress", () => li.querySelector("progress").value > 0 || /done|failed/.test(li.className), 30000);
    out.steps.cancel = { before: li.querySelector("progress").value };
    await click(centre(li.querySelector(".proxy-cancel")));
    await until("cancelled", () => /done|failed/.test(li.className), 30000);
    Object.assign(out.steps.cancel, { cls: li.className, outcome: li.querySelector(".proxy-outcome").textContent });
    await shot("proxy-cancel", []);
  };
  const exportAndCancel = async () => {
    // The export dialog: a 2-second project (its colour background and a text) exported small
    // into a file, then a longer export cancelled from its row.
    const paths = JSON.parse(await T({ op: "readFile", name: "export-paths.json" }));
    const text = await addTextLasting("2");
    out.steps.text = { duration: allElements().find((e) => e.id === text.id).duration };
    await click(centre("export-btn"));
    await until("export dialog", () => !$("export-dialog").classList.contains("hidden"));
    const canvas = ui.state().project.settings.canvasSize;
    out.steps.defaults = { width: $("export-width").value, height: $("export-height").value, fps: $("export-fps").value,
      canvas: canvas.width + "x" + canvas.height, wavShown: $("export-wav").offsetParent !== null,
      soundOn: $("export-sound").checked && $("export-sound").offsetParent !== null,
      alphaShown: $("export-alpha").offsetParent !== null };
    await setField("export-width", "320");
    await setField("export-height", "180");
    await setField("export-output", paths.short);
    await click(centre("export-start"));
    const rows = () => Array.from(document.querySelectorAll("#export-jobs li"));
    await until("first row", () => rows().length === 1, 20000);
    const first = rows()[0];
    let most = 0;
    await until("first export ends", () => {
      most = Math.max(most, first.querySelector(".export-bar").value);
      return first.dataset.status && first.dataset.status !== "running";
    }, 120000);
    out.steps.short = { status: first.dataset.status, bar: first.querySelector(".export-bar").value, most,
      counter: first.querySelector(".export-counter").textContent, outcome: first.querySelector(".export-outcome").textContent,
      cls: first.className };
    // The longer one: the canvas size at 120 frames a second, cancelled once it reports frames.
    await setField("export-width", String(canvas.width));
    await setField("export-height", String(canvas.height));
    await setField("export-fps", "120");
    await setField("export-output", paths.long);
    await click(centre("export-start"));
    await until("second row", () => rows().length === 2, 20000);
    const second = rows()[0];
    await until("second export's frames", () => second.querySelector(".export-bar").value > 0 || second.dataset.status !== undefined && second.dataset.status !== "running", 60000);
    out.steps.cancel = { before: second.querySelector(".export-bar").value };
    await click(centre(second.querySelector(".export-cancel")));
    await until("cancelled", () => second.dataset.status && second.dataset.status !== "running", 30000);
    Object.assign(out.steps.cancel, { status: second.dataset.status, outcome: second.querySelector(".export-outcome").textContent,
      cls: second.className });
    const box = document.querySelector(".export-dialog").getBoundingClientRect();
    await shot("export-dialog", [{ x: Math.round(box.right - 6), y: Math.round(box.bottom - 6), colour: "#1f232b", want: true, label: "the dialog" }]);
  };
  const queueExports = async () => {
    // The render queue: two short exports and a long one added from the export dialog; the
    // panel's rows go queued, running, done in turn, the long one is cancelled while queued,
    // and the finished rows are cleared.
    const paths = JSON.parse(await T({ op: "readFile", name: "queue-paths.json" }));
    await addTextLasting("1");
    // The panel first, so that its rows follow every event from the first job's start on.
    await click(centre(document.querySelector('button[data-panel="render-queue"]')));
    await until("queue panel", () => $("render-queue-jobs") && $("render-queue-jobs").offsetParent !== null);
    const rowOf = (path) => Array.from(document.querySelectorAll("#render-queue-jobs li"))
      .find((li) => li.querySelector(".rq-name").title === path);
    const seen = { a: [], b: [], c: [] };
    let bStartedWithA = null;
    const watch = () => {
      for (const k of ["a", "b", "c"]) {
        const r = rowOf(paths[k]);
        const st = r ? r.querySelector(".rq-status").textContent : "gone";
        if (seen[k][seen[k].length - 1] !== st) seen[k].push(st);
      }
      const b = rowOf(paths.b);
      if (bStartedWithA === null && b && b.querySelector(".rq-status").textContent === "running")
        bStartedWithA = rowOf(paths.a).querySelector(".rq-status").textContent;
    };
    const timer = setInterval(watch, 10);
    watch();
    await click(centre("export-btn"));
    await until("export dialog", () => !$("export-dialog").classList.contains("hidden"));
    await setField("export-width", "160");
    await setField("export-height", "90");
    const queued = () => $("export-message").textContent.startsWith("Added to the render queue");
    await setField("export-output", paths.a);
    await click(centre("export-enqueue"));
    await until("queued first", queued, 20000);
    // The second runs long enough (120 frames, larger) for the third to be cancelled queued,
    // also on a fast idle machine.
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
    await until("three rows", () => rowOf(paths.a) && rowOf(paths.b) && rowOf(paths.c), 20000);
    const c = rowOf(paths.c);
    // The panel area is short: bring the row into its view first.
    c.scrollIntoView({ block: "center" });
    await ui.idle();
    out.steps.before = { c: c.querySelector(".rq-status").textContent };
    await click(centre(c.querySelector(".rq-cancel")));
    await until("long cancelled", () => rowOf(paths.c).querySelector(".rq-status").textContent === "canceled", 20000);
    await until("both done", () => ["a", "b"].every((k) => /done|failed|canceled/.test(rowOf(paths[k]).querySelector(".rq-status").textContent)), 120000);
    watch();
    clearInterval(timer);
    out.steps.rows = {};
    for (const k of ["a", "b", "c"]) {
      const r = rowOf(paths[k]);
      out.steps.rows[k] = { name: r.querySelector(".rq-name").textContent, status: r.querySelector(".rq-status").textContent,
        bar: r.querySelector(".rq-bar").value, cancelShown: !r.querySelector(".rq-cancel").hidden,
        error: r.querySelector(".rq-error").textContent };
    }
    out.steps.seen = seen;
    out.steps.bStartedWithA = bStartedWithA;
    $("render-queue-clear").scrollIntoView({ block: "center" });
    await ui.idle();
    const clear = $("render-queue-clear").getBoundingClientRect();
    await shot("render-queue", [{ x: Math.round(clear.left + 3), y: Math.round(clear.top + clear.height / 2), colour: "#262b35", want: true, label: "Clear finished" }]);
    await click(centre("render-queue-clear"));
    await until("cleared", () => document.querySelectorAll("#render-queue-jobs li").length === 0, 20000);
    out.steps.cleared = document.querySelectorAll("#render-queue-jobs li").length;
  };
  const previewFrames = async () => {
    // The frame preview: a picture added from a typed path, the frame at the playhead drawn,
    // the edit undone, and play moving the time readout.
    const png = (await T({ op: "readFile", name: "preview-path.txt" })).trim();
    const view = viewPreview;
    await until("preview ready", () => ui.preview && ui.preview.state().ready, 60000);
    await view();
    await ui.preview.drawn();
    const stage = $("frame-preview-canvas"), dpr = window.devicePixelRatio || 1;
    out.steps.first = Object.assign({ monitor: Math.round(stage.clientWidth * dpr), monitorHeight: Math.round(stage.clientHeight * dpr) }, ui.preview.state());
    const picture = await addPictureByPath(png);
    out.steps.added = picture ? { start: picture.startTime, duration: picture.duration, mediaId: picture.mediaId } : null;
    // Two seconds on with Shift+Right (the focus on the page, not in a field): inside the picture.
    await view();
    await click(centre("frame-preview-canvas"));
    await key("Right", ["Shift_L"]);
    await key("Right", ["Shift_L"]);
    await until("playhead moved", () => ui.state().playhead > 0);
    await ui.idle();
    await ui.preview.drawn();
    out.steps.drawn = Object.assign({ playhead: ui.state().playhead, readout: $("preview-time").textContent }, ui.preview.state());
    {
      // The page's side of a 640 x 360 frame, timed apart from the back end's serving: the
      // answer's bytes put on a canvas of that size (an ImageData over the bytes, no copy),
      // read back one pixel so that the put has happened. Means of twelve: the page's clock
      // counts whole milliseconds.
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
    }
    await view();
    const c = $("frame-preview-canvas").getBoundingClientRect();
    const at = (fx, colour, want, label) => ({ x: Math.round(c.left + c.width * fx), y: Math.round(c.top + c.height / 2), colour, want, label });
    await shot("preview-picture", [at(0.5, "#0000ff", true, "picture in the middle"), at(0.04, "#000000", true, "background left"),
      at(0.96, "#000000", true, "background right"), at(0.04, "#0000ff", false, "no picture at the left edge")]);
    await answered("undo", () => click(centre("undo")));
    await ui.preview.drawn();
    await view();
    out.steps.undone = { images: allElements().filter((e) => e.type === "image").length, state: ui.preview.state() };
    await shot("preview-undone", [at(0.5, "#000000", true, "background only"), at(0.5, "#0000ff", false, "no picture")]);
    const before = $("preview-time").textContent;
    await view();
    await click(centre("preview-play"));
    await until("playing", () => ui.preview.state().playing);
    await until("time advances", () => $("preview-time").textContent !== before, 10000);
    await sleep(400);
    // The scene's blocks are asked for by the play (and started when the page has a sound output).
    await until("scene sound", () => window.Vornelo.sceneSound.stats().answers > 0 || window.Vornelo.sceneSound.stats().error, 20000);
    // Sound against picture, read from the page's audio clock and the play clock a few times.
    const sync = [];
    for (let i = 0; i < 4; i++) { sync.push(window.Vornelo.sceneSound.sync()); await sleep(250); }
    out.steps.play = { before, after: $("preview-time").textContent, playing: ui.preview.state().playing,
      sound: window.Vornelo.sceneSound.stats(), sync };
    await click(centre("preview-play"));
    await until("paused", () => !ui.preview.state().playing);
    await ui.preview.drawn();  // no frame in flight when the window closes
  };
  const anamorphicClip = async () => {
    // A clip stored 720 x 576 with pixels 64:45 wide (a DV camera's), added under the monitor:
    // shown at 16:9, it fills the 16:9 monitor from edge to edge, without bars at its sides.
    const clip = (await T({ op: "readFile", name: "preview-path.txt" })).trim();
    const view = async () => { $("preview").scrollIntoView({ block: "end" }); await sleep(100); };
    await until("preview ready", () => ui.preview && ui.preview.state().ready, 60000);
    await view();
    $("preview-kind").value = "video";
    await click(centre("preview-path"));
    await until("path focus", () => document.activeElement === $("preview-path"));
    await sleep(150);
    await typeText(clip);
    await until("typed path", () => $("preview-path").value === clip);
    await answered("add clip", () => click(centre("preview-add-btn")));
    await ui.preview.drawn();
    await view();
    out.steps.shown = ui.preview.state();
    // Points across the drawn frame (its width as drawn, centred in the monitor's canvas): a
    // squeezed picture (5:4) would leave them at its sides black.
    const c = $("frame-preview-canvas").getBoundingClientRect();
    const fw = Math.min(c.width, out.steps.shown.width / (window.devicePixelRatio || 1));
    const at = (fx, label) => ({ x: Math.round(c.left + (c.width - fw) / 2 + fw * fx), y: Math.round(c.top + c.height / 2), colour: "#0000ff", want: true, label });
    await shot("anamorphic", [at(0.05, "picture at the frame's left edge"), at(0.5, "picture in the middle"),
      at(0.95, "picture at the frame's right edge")]);
  };
  const stillPictures = async () => {
    // A portrait phone photo stored sideways, its orientation recorded: upright in the monitor,
    // red above blue, with the background at its sides. A small SVG drawing: drawn, filling
    // the frame's height, its disc black on its white ground.
    const file = (await T({ op: "readFile", name: session + "-path.txt" })).trim();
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
    const at = (fx, fy, colour, want, label) => ({ x: Math.round(c.left + c.width * fx), y: Math.round(c.top + c.height * fy), colour, want, label });
    if (session === "drawing") {
      await shot("drawing", [at(0.5, 0.5, "#000000", true, "the disc"), at(0.5, 0.04, "#ffffff", true, "its ground above"),
        at(0.1, 0.5, "#000000", true, "background beside the square drawing"), at(0.1, 0.5, "#ffffff", false, "no ground beside")]);
    } else {
      await shot("portrait", [at(0.5, 0.2, "#ff0000", true, "red above"), at(0.5, 0.8, "#0000ff", true, "blue below"),
        at(0.25, 0.5, "#000000", true, "background beside the upright photo"), at(0.25, 0.5, "#ff0000", false, "not drawn sideways")]);
      // Imported through the media panel (its bytes as the file chooser hands them over), the
      // photo's facts give its upright size.
      const inv = (c, a) => window.__VORNELO__.invoke(c, a);
      const copy = await inv("write_temp_media", { bytes: [], ext: "jpg" });
      await inv("execute_ffmpeg", { payload: { command: 'ffmpeg -y -i "' + file + '" -c copy -f image2 "' + copy + '"' } });
      const bytes = Uint8Array.from(atob((await inv("read_temp_media", { path: copy })).data), (ch) => ch.charCodeAt(0));
      window.Vornelo.panels.show("media");
      await until("media panel", () => window.Vornelo.mediaPanel);
      await window.Vornelo.mediaPanel.importFiles([new File([bytes], "photo.jpg", { type: "image/jpeg" })]);
      const entry = window.Vornelo.mediaPanel.entries().find((x) => x.name === "photo.jpg");
      out.steps.facts = entry ? { type: entry.type, width: entry.width, height: entry.height, tagged: bytes[2] === 0xff && bytes[3] === 0xe1 } : null;
    }
  };
  const audioPanel = async () => {
    // The audio panel on media assets: a separation (four stems, each added to the media), a
    // mix with the vocals muted, the deep voice, and a slow separation cancelled from its
    // row; without the model package only the not-installed text.
    const inv = (c, a) => window.__VORNELO__.invoke(c, a);
    window.Vornelo.panels.show("media");
    await until("media panel", () => window.Vornelo.mediaPanel);
    const P = window.Vornelo.mediaPanel;
    const wavOf = async (name, hz, seconds) => {
      const p = await inv("write_temp_media", { bytes: [], ext: "wav" });
      await inv("execute_ffmpeg", { payload: { command: "ffmpeg -y -f lavfi -i sine=frequency=" + hz + ":sample_rate=48000:duration=" + (seconds || 1) + " -ac 2 '" + p + "'" } });
      const m = await inv("read_temp_media", { path: p });
      return new File([Uint8Array.from(atob(m.data), (ch) => ch.charCodeAt(0))], name, { type: "audio/wav" });
    };
    // Both in the first rows of the list, above the timeline.
    await P.importFiles([await wavOf("slow.wav", 330, 3), await wavOf("song.wav", 440)]);
    const names = () => P.entries().map((e) => e.name);
    const tab = (id) => click(centre(document.querySelector('button[data-panel="' + id + '"]')));
    const pick = async (name) => {
      await tab("media");
      await until("media rows", () => document.querySelector('[data-asset-id="' + P.entries().find((e) => e.name === name).id + '"]'));
      // The row at the top of the list, where the panel shows it.
      $("media-list").scrollTop = P.entries().findIndex((e) => e.name === name) * 56;
      $("media-list").dispatchEvent(new Event("scroll"));
      await sleep(50);
      await click(centre(document.querySelector('[data-asset-id="' + P.entries().find((e) => e.name === name).id + '"]')));
      await until("media selection", () => P.selectedEntry() && P.selectedEntry().name === name);
      await tab("audio");
      await until("audio panel", () => $("audio-separate") && $("audio-separate").offsetParent !== null);
      await click(centre("audio-target"));
      await until("audio source " + name, () => $("audio-path").value.endsWith(".wav") && $("audio-target").textContent === name);
    };
    const rows = () => Array.from(document.querySelectorAll("#audio-jobs li"));
    const press = async (elOrId) => {
      const b = typeof elOrId === "string" ? $(elOrId) : elOrId;
      b.scrollIntoView({ block: "center" });
      await sleep(50);
      await click(centre(b));
    };
    const last = () => rows()[rows().length - 1];
    const edge = (li, colour) => { li.scrollIntoView({ block: "center" }); const r = li.getBoundingClientRect(); return { x: Math.round(r.left + 3), y: Math.round(r.top + r.height / 2), colour, want: true }; };
    if (session === "audio") {
      // First the slow separation, cancelled from its row, while both inputs are the top rows.
      await pick("slow.wav");
      await press("audio-separate");
      await until("cancel button", () => last() && last().querySelector(".audio-cancel"), 30000);
      await press(last().querySelector(".audio-cancel"));
      await until("cancelled", () => last().dataset.state !== "running", 20000);
      out.steps.cancel = { state: last().dataset.state, text: last().textContent, added: names().length - 2 };
      await shot("audio-cancel", [edge(last(), "#d08a2c")]);
    }
    await pick("song.wav");
    await press("audio-separate");
    await until("separation", () => last() && /song/.test(last().textContent) && last().dataset.state !== "running", 60000);
    out.steps.separate = { state: last().dataset.state, text: last().textContent };
    if (session === "audio-missing") {
      await shot("audio-missing", [edge(last(), "#c94040")]);
    } else {
      await until("stems in media", () => names().filter((n) => /^(vocals|drums|bass|other)\.wav$/.test(n)).length === 4, 30000);
      out.steps.separate.stems = Array.from(document.querySelectorAll(".audio-stem")).map((r) => r.dataset.stem);
      out.steps.separate.media = names().slice().sort();
      await shot("audio-stems", [edge(last(), "#3a9b5c")]);
      const vocals = $("audio-gain-vocals");
      vocals.value = "0";
      vocals.dispatchEvent(new Event("input"));
      await press("audio-render-mix");
      await until("mix", () => last().dataset.state !== "running" && /Stem mix/.test(last().textContent), 60000);
      await until("mix in media", () => names().some((n) => /^remix-mix-\d+\.wav$/.test(n)), 30000);
      out.steps.mix = { state: last().dataset.state, media: names().filter((n) => n.startsWith("remix-")).length };
      await press("audio-voice");
      $("audio-preset").value = "deep";
      $("audio-preset").dispatchEvent(new Event("change"));
      await press("audio-voice-apply");
      await until("voice", () => /Voice changer/.test(last().textContent) && last().dataset.state !== "running", 60000);
      await until("voice in media", () => names().some((n) => /-vc-vc-\d+\.wav$/.test(n)), 30000);
      out.steps.voice = { state: last().dataset.state, media: names().filter((n) => n.includes("-vc-vc-")).length };
    }
  };
  const modelsPanel = async () => {
    // The model manager against stand-ins of the model service: Set up on-device AI with its
    // one bar and phases, then the upscaler downloaded (a screenshot mid-way and one at the
    // end), then deleted after the confirmation.
    const edge = (li, colour) => { li.scrollIntoView({ block: "center" }); const r = li.getBoundingClientRect(); return { x: Math.round(r.left + 2), y: Math.round(r.top + r.height / 2), colour, want: true }; };
    const row = (id) => document.querySelector('.model-row[data-model="' + id + '"]');
    const press = async (b) => { b.scrollIntoView({ block: "center" }); await sleep(50); await click(centre(b)); };
    window.Vornelo.panels.show("models");
    await until("models panel", () => $("models-setup") && $("models-setup").offsetParent !== null && document.querySelectorAll(".model-row").length === 3 && $("text-model-state").textContent !== "\u2026");
    const music = row("ace_step_3b");
    out.steps.before = { text: $("text-model-state").textContent, musicNote: music.querySelector(".model-message").textContent,
                         musicDownload: !!music.querySelector(".model-download"),
                         sizes: Array.from(document.querySelectorAll(".model-size")).map((e) => e.textContent) };
    const phases = [];
    window.__VORNELO__.listen("download:phase", () => phases.push($("models-setup-phase").textContent));
    await press($("models-setup"));
    await until("set-up done", () => $("models-setup-phase").textContent === "Done" || $("models-setup-error").textContent, 60000);
    await until("text model installed", () => $("text-model-state").textContent === "Installed" || $("models-setup-error").textContent, 10000);
    out.steps.setup = { state: $("text-model-state").textContent, phase: $("models-setup-phase").textContent,
                        bar: $("models-setup-bar").value, error: $("models-setup-error").textContent, phases };
    const esr = () => row("real_esrgan_x4");
    await press(esr().querySelector(".model-download"));
    await until("download mid-way", () => { const b = esr().querySelector(".model-bar"); return b.value > 0 && b.value < 100; }, 30000);
    out.steps.mid = { bar: esr().querySelector(".model-bar").value, state: esr().querySelector(".model-state").textContent };
    await shot("models-downloading", [edge(esr(), "#d08a2c")]);
    await until("upscaler installed", () => esr().querySelector(".model-state").textContent === "Installed" || esr().querySelector(".model-message").textContent.startsWith("Fail"), 60000);
    out.steps.installed = { state: esr().querySelector(".model-state").textContent, message: esr().querySelector(".model-message").textContent };
    await shot("models-installed", [edge(esr(), "#3a9b5c")]);
    await press(esr().querySelector(".model-delete"));
    await until("confirmation", () => $("dialog-ok"));
    await click(centre("dialog-ok"));
    await until("deleted", () => esr().querySelector(".model-message").textContent !== out.steps.installed.message, 20000);
    out.steps.deleted = { state: esr().querySelector(".model-state").textContent, message: esr().querySelector(".model-message").textContent };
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
