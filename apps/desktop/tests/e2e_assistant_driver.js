// Drives one conversation with the assistant in the real window: requests typed into the
// assistant panel and run with its Run button, across brightness, split, speed, fade, a filter
// look, a cross-dissolve, a muted sound and one undo, then a queued export cancelled from the
// panel, then the back end's own jobs: a stabilised clip, a clip split at its scene changes, a
// colour match to the frame under the playhead, and stock footage placed on the timeline; last,
// requests naming clips by their file names or kinds, each taken back by one undo, and a title
// put at the top. The pictures are made in the page with ffmpeg and imported through the media panel;
// the rules plan each request, so no language model is needed. The report holds the plans, each
// step's outcome, the document after it, and screenshots of the monitor at the changed frames.
(async function () {
  const { T, ui, V, out, $, sleep, input, until, centreOf, click, centre, key, inv, scene, allElements,
          press, sendToAssistant, shot, make, panel, insert, monitor, selectClip } = vorneloE2e({ wait: 15000, step: 20, detail: "status" });
  out.shots = 0;
  const byId = (id) => allElements().find((e) => e.id === id);
  // The monitor at a time, the playhead put there with a click on the ruler: the frame drawn
  // for it, with the assistant panel left as it is.
  const frameAt = async (ticks) => {
    const p = ui.timeline.pointFor(ticks, -1);
    await click({ x: Math.round(p.x), y: Math.round(p.y) });
    const step = 1e6 / ui.timeline.state.view.pxPerSecond;
    await until("playhead at " + ticks, () => Math.abs(ui.state().playhead - ticks) <= step);
    await ui.idle();
    await until("frame", () => !ui.preview.state().busy);
    await ui.preview.drawn();
  };
  const assistantPanel = async () => {
    await panel("assistant");
    await until("assistant panel", () => !!$("assistant-input"));
    await until("assistant status", () => !/\u2026$/.test($("local-ai-status").textContent));
  };
  // One request typed and sent; the answer and its plan.
  // The keys go to the field only: a key that reached the timeline would edit it.
  const focusTheField = async () => {
    for (let attempt = 0; document.activeElement !== $("assistant-input"); attempt++) {
      await press("assistant-input");
      try { await until("the field's focus", () => document.activeElement === $("assistant-input"), 2000); } catch (e) { if (attempt >= 2) throw e; }
    }
  };
  const ask = async (text) => {
    const e = await sendToAssistant(text, focusTheField);
    const plan = e[e.length - 1].plan;
    if (!plan) throw new Error("no plan for " + JSON.stringify(text) + ": " + e[e.length - 2].tag + ", " + e[e.length - 1].text);
    return { steps: plan.steps.map((s) => s.type), ok: plan.ok, issues: plan.issues };
  };
  // The last plan's Run pressed; each step's outcome once the run ends.
  // What the plan's last entry shows once it ran: its Run button and the text of its steps.
  const shown = () => {
    const plans = document.querySelectorAll("#assistant-log .plan-steps");
    const runs = document.querySelectorAll("#assistant-log .plan-run");
    const b = runs[runs.length - 1];
    return { button: b ? { text: b.textContent, disabled: b.disabled } : null,
      stepText: plans.length ? plans[plans.length - 1].textContent : "" };
  };
  const states = (plan) => plan.states.map((st) => Object.assign({ phase: st.phase, text: st.text,
    kind: st.reply && st.reply.planned ? st.reply.planned.kind : null }, shown()));
  const run = async () => {
    const plan = ui.assistant.lastPlan();
    const runs = plan.runs || 0;
    const buttons = document.querySelectorAll("#assistant-log .plan-run");
    await press(buttons[buttons.length - 1]);
    await until("run", () => (plan.runs || 0) > runs, 20000);
    await ui.idle();
    return states(plan);
  };
  // A request, its plan run, and what it did.
  const request = async (name, text, after) => {
    const asked = await ask(text);
    const ran = await run();
    out.steps[name] = Object.assign({ text, plan: asked.steps, ok: asked.ok, issues: asked.issues, run: ran }, after ? after() : {});
  };
  // The user request that asked `text` last, as the back end's triage tagged it.
  const tagOf = (text) => { const u = ui.assistant.entries().filter((e) => e.from === "user" && e.text === text); return u.length ? u[u.length - 1].tag : null; };
  const undoOnce = async (what, pred) => { await press("undo"); await until("undo of " + what, pred); await ui.idle(); };
  // Ctrl+Z with the keys on the editor, not the field.
  const ctrlZ = async (what, pred) => {
    // The Run button keeps the focus after its press; the editor's keys act with none.
    if (document.activeElement) document.activeElement.blur();
    await until("the focus let go", () => V.dialogs.editorFocused());
    await input([{ t: "keydown", key: "Control_L", delay: 10 }, { t: "keydown", key: "z", delay: 10 }, { t: "keyup", key: "z", delay: 10 },
      { t: "keyup", key: "Control_L", delay: 10 }]);
    await until("Ctrl+Z of " + what, pred);
    await ui.idle();
  };
  const snapshot = () => JSON.stringify(scene().tracks);
  // The monitor at a time the ruler may not show (26 s is out of the timeline's view): the
  // playhead put there directly.
  const showAt = async (ticks) => {
    ui.timeline.setPlayhead(ticks);
    await ui.idle();
    await until("frame", () => !ui.preview.state().busy);
    await ui.preview.drawn();
  };
  const piecesOf = (clip) => allElements().filter((e) => e.mediaId === clip.mediaId);
  // Grey at 0-5 s and red at 5-10 s on the main track; a tone under them on a sound track.
  const placeGreyRedAndTone = async () => {
    await panel("media");
    await until("media panel", () => V.mediaList);
    await V.mediaList.importFiles([
      await make("grey.png", "png", "-f lavfi -i color=c=0x606060:s=64x36 -frames:v 1"),
      await make("red.png", "png", "-f lavfi -i color=c=0xff0000:s=64x36 -frames:v 1"),
      await make("tone.wav", "wav", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3"),
    ]);
    const grey = await insert("grey.png", 0), red = await insert("red.png", 5000000);
    const tone = await insert("tone.wav", 0);
    await until("pictures", () => V.clipMedia.picture(byId(grey.id)) && V.clipMedia.picture(byId(red.id)));
    out.steps.clips = { grey: [grey.startTime, grey.duration, grey.type], red: [red.startTime, red.duration], tone: [tone.type, tone.startTime] };
    return { grey, red, tone };
  };
  // Colour: the grey picture brighter.
  const brightenTheGrey = async ({ grey }) => {
    await selectClip(grey.id);
    await request("brightness", "add a brightness filter", () => ({ effects: (byId(grey.id).effects || []).map((f) => [f.type, f.params]) }));
    await frameAt(1000000);
    const bright = monitor(0.5, 0.5, "#606060", false, "not the grey as it was");
    out.steps.brightness.centre = [bright.x, bright.y];
    await shot("conversation-brightness", [bright]);
  };
  // Split the grey picture at 2 s: two pieces meeting there.
  const splitTheGrey = async ({ grey }) => {
    await selectClip(grey.id);
    await request("split", "split at 0:02", () => {
      const pieces = piecesOf(grey).map((e) => [e.startTime, e.duration]);
      return { pieces: pieces.sort((a, b) => a[0] - b[0]) };
    });
  };
  // Speed: the red picture twice as fast ends at 7.5 s; at 8 s the monitor shows no red.
  const speedUpTheRed = async ({ red }) => {
    await selectClip(red.id);
    await request("speed", "speed up 2x", () => ({ red: [byId(red.id).startTime, byId(red.id).duration] }));
    await frameAt(8000000);
    await shot("conversation-speed", [monitor(0.5, 0.5, "#ff0000", false, "red has ended")]);
  };
  // Fade out the red picture's end: darker red near its end, full red before.
  const fadeOutTheRed = async ({ red }) => {
    await selectClip(red.id);
    await request("fade", "fade out", () => ({ name: byId(red.id).name }));
    await frameAt(7000000);
    await shot("conversation-fade", [monitor(0.5, 0.5, "#ff0000", false, "dimmed by the fade"), monitor(0.5, 0.5, "#000000", false, "not black yet")]);
  };
  // A filter look on the grey picture's first piece: the frame at 1 s differs from the
  // brightened one (the test compares the two screenshots there). The piece.
  const filterTheFirstPiece = async ({ grey }) => {
    const first = piecesOf(grey).sort((a, b) => a.startTime - b.startTime)[0];
    await selectClip(first.id);
    await request("filter", "apply a cinematic filter", () => ({ effects: (byId(first.id).effects || []).map((f) => f.type) }));
    await frameAt(1000000);
    const middle = monitor(0.5, 0.5, "#606060", false, "not the grey as it was");
    out.steps.filter.centre = [middle.x, middle.y];
    await shot("conversation-filter", [middle]);
    return first;
  };
  // A cross-dissolve into the red picture from the grey piece before it: they overlap, and
  // in the middle of the overlap the monitor shows neither picture alone nor black.
  const crossfadeIntoTheRed = async ({ grey, red }) => {
    await selectClip(red.id);
    await request("transition", "add a crossfade", () => ({ red: [byId(red.id).startTime, byId(red.id).duration],
      greyEnd: Math.max(...piecesOf(grey).map((e) => e.startTime + e.duration)),
      transitions: byId(red.id).transitions || null }));
    await frameAt(Math.round(byId(red.id).startTime + 250000));
    await shot("conversation-transition", [monitor(0.5, 0.5, "#000000", false, "not black"),
      monitor(0.5, 0.5, "#ff0000", false, "not the red picture alone"), monitor(0.5, 0.5, "#727272", false, "not the grey picture alone")]);
  };
  // Volume: the tone muted.
  const muteTheTone = async ({ tone }) => {
    await selectClip(tone.id);
    await request("volume", "remove the sound, mute it", () => ({ volume: (byId(tone.id).params || {}).volume }));
  };
  // One undo from the toolbar takes the mute back whole, and nothing before it.
  const undoTheMute = async ({ red, tone }, first) => {
    await press("undo");
    await until("undone", () => (byId(tone.id).params || {}).volume !== 0);
    await ui.idle();
    out.steps.undo = { volume: (byId(tone.id).params || {}).volume === undefined ? null : byId(tone.id).params.volume,
      firstEffects: (byId(first.id).effects || []).length, redName: byId(red.id).name, canRedo: ui.state().canRedo };
  };
  // Select an element as a model's plan asks (dispatch knows the track of the selected
  // element only): of the red picture and the tone selected together, the red picture alone
  // is left selected on the timeline and shown in the inspector.
  const selectAsAPlanAsks = async ({ red, tone }) => {
    await selectClip(red.id);
    const tr = ui.timeline.clipRect(tone.id);
    await input([{ t: "keydown", key: "Shift_L" }, { t: "move", x: Math.round(tr.x + Math.min(20, tr.w / 2)), y: Math.round(tr.y + tr.h / 2) },
      { t: "down" }, { t: "up" }, { t: "keyup", key: "Shift_L" }]);
    await until("both selected", () => ui.state().selection.length === 2);
    await ui.idle();
    const inspectorBefore = $("inspector").textContent;
    await ui.assistant.runSteps([{ id: "step-1", type: "select_element", label: "Select", parameters: { elementId: red.id } }]);
    await ui.idle();
    out.steps.select = { run: states(ui.assistant.lastPlan()), selection: ui.state().selection.map((s) => s.elementId),
      want: red.id, inspectorChanged: $("inspector").textContent !== inspectorBefore };
  };
  // A still frame of the red picture at 6 s: a PNG of the canvas's size in red.
  const stillFrameOfTheRed = async ({ red }) => {
    await ui.assistant.runSteps([{ id: "step-1", type: "extract_still_frame", label: "Still frame", parameters: { elementId: red.id, time: 6 } }]);
    await ui.idle();
    const still = { run: states(ui.assistant.lastPlan()), status: $("status-text").textContent };
    const saved = /Still frame saved: (.*)$/.exec(still.status);
    if (saved) {
      const m = await inv("read_temp_media", { path: saved[1] });
      const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(m.data), (ch) => ch.charCodeAt(0))], { type: "image/png" }));
      const c = document.createElement("canvas");
      c.width = bitmap.width;
      c.height = bitmap.height;
      const g = c.getContext("2d");
      g.drawImage(bitmap, 0, 0);
      const size = ui.state().project.settings.canvasSize;
      Object.assign(still, { size: [bitmap.width, bitmap.height], canvas: [size.width, size.height],
        centre: Array.from(g.getImageData(bitmap.width >> 1, bitmap.height >> 1, 1, 1).data) });
    }
    out.steps.still = still;
  };
  // A queued export: it goes to the render queue and runs; Cancel in the assistant's panel
  // stops the job in the back end.
  const cancelAQueuedExport = async () => {
    const asked = await ask("queue an export at 1080p");
    const plan = ui.assistant.lastPlan();
    const buttons = document.querySelectorAll("#assistant-log .plan-run");
    await press(buttons[buttons.length - 1]);
    await until("the job's Cancel", () => document.querySelector("#assistant-log > li:last-child .plan-cancel"), 20000);
    let queued = [];
    await until("queued and running", () => {
      inv("list_render_queue", {}).then((l) => { queued = l; });
      return queued.some((j) => j.status === "running");
    }, 20000);
    const job = queued.find((j) => j.status === "running");
    await press(document.querySelector("#assistant-log > li:last-child .plan-cancel"));
    await until("run ended", () => !plan.running, 20000);
    let after = null;
    await until("the queue's job stopped", () => {
      inv("list_render_queue", {}).then((l) => { after = l.find((j) => j.id === job.id); });
      return after && after.status !== "running";
    }, 20000);
    out.steps.queued = { plan: asked.steps, run: states(plan), job: { label: job.label, status: after.status, outputPath: job.outputPath } };
    await panel("render-queue");
    await until("queue row", () => document.querySelector('#render-queue-jobs [data-job="' + job.id + '"]'));
    await until("queue row status", () => document.querySelector('#render-queue-jobs [data-job="' + job.id + '"] .rq-status').textContent === after.status);
    await shot("conversation-queue", []);
  };
  // For the jobs the back end runs itself, asked in plain words with no language model: a
  // clip made in the page with ffmpeg that moves, and one of three scenes (dark red for 1.1 s,
  // pale blue for 1.3 s, a moving pattern).
  const placeMovingAndScenes = async () => {
    await panel("media");
    await V.mediaList.importFiles([
      await make("moving.mp4", "mp4", "-f lavfi -i testsrc2=s=64x36:r=30:d=1 -c:v libx264 -pix_fmt yuv420p"),
      await make("scenes.mp4", "mp4", "-filter_complex 'color=c=0x300808:s=64x36:r=30:d=1.1[a];color=c=0xd0e0ff:s=64x36:r=30:d=1.3[b];" +
        "testsrc2=s=64x36:r=30:d=1[c];[a][b][c]concat=n=3:v=1:a=0,format=yuv420p' -c:v libx264"),
    ]);
    const moving = await insert("moving.mp4", 12000000), scenes = await insert("scenes.mp4", 14000000);
    await assistantPanel();
    return { moving, scenes };
  };
  // "Stabilize" is chat to the triage; with no model to chat with, the rules' plan is
  // offered, and its job renders the clip's media anew.
  const stabilizeTheMovingClip = async ({ moving }) => {
    await selectClip(moving.id);
    await request("stabilize", "stabilize the selected clip", () => ({ tag: tagOf("stabilize the selected clip"),
      before: moving.mediaId, after: byId(moving.id).mediaId }));
  };
  // The back end finds the scene changes in the clip's own media and splits it there.
  const splitAtSceneChanges = async ({ scenes }) => {
    await selectClip(scenes.id);
    await request("scenes", "split the clip at every scene change", () => ({
      pieces: piecesOf(scenes).map((e) => [e.startTime, e.duration]).sort((a, b) => a[0] - b[0]) }));
  };
  // The pale blue scene matched to the frame under the playhead (the moving clip's).
  const matchToThePlayhead = async ({ moving, scenes }) => {
    const blue = piecesOf(scenes).sort((a, b) => a.startTime - b.startTime)[1];
    await frameAt(Math.round(blue.startTime + blue.duration / 2));
    const blueCentre = monitor(0.5, 0.5, "#d0e0ff", true, "the pale blue as it is");
    await shot("conversation-scene", [blueCentre]);
    await selectClip(blue.id);
    await frameAt(12500000);
    await selectClip(blue.id);
    await request("match", "match the colours to the frame under the playhead", () => ({ tag: tagOf("match the colours to the frame under the playhead"),
      effects: (byId(blue.id).effects || []).map((f) => f.type), reference: (ui.assistant.lastPlan().steps[0].parameters || {}).referenceElementId,
      want: moving.id }));
    await frameAt(Math.round(blue.startTime + blue.duration / 2));
    await shot("conversation-match", [monitor(0.5, 0.5, "#d0e0ff", false, "no longer the pale blue")]);
  };
  // Stock footage from the provider (a stand-in of the test), brought into the project's
  // media and placed at the playhead; its key saved as the settings save it.
  const stockFootage = async () => {
    await inv("save_api_key", { service: "pexels", key: "e2e-stock-key" });
    ui.timeline.setPlayhead(18000000);
    await ui.idle();
    const before = new Set(allElements().map((e) => e.id));
    await request("stock", "add stock footage of the sea to the timeline", () => {
      const added = allElements().filter((e) => !before.has(e.id));
      const entry = added.length ? V.mediaList.entries().find((m) => m.id === added[0].mediaId) : null;
      return { added: added.map((e) => [e.type, e.startTime, e.duration]), media: entry ? [entry.name, entry.type, entry.sourceUrl || null] : null };
    });
    await frameAt(18500000);
    await shot("conversation-stock", [monitor(0.5, 0.5, "#000000", false, "the stock clip, not black")]);
  };
  // Requests as people type them, naming the clips by their file names; each is one undo
  // step: one press of Undo takes the whole request back. First a look on the red picture.
  const plainLook = async ({ grey, red }) => {
    await selectClip(grey.id);
    await request("plainLook", "make red black and white", () => ({ effects: (byId(red.id).effects || []).map((f) => f.type),
      target: ui.assistant.lastPlan().steps[0].parameters.elementId === red.id, label: ui.assistant.lastPlan().steps[0].label }));
    await frameAt(6000000);
    await shot("plain-look", [monitor(0.5, 0.5, "#ff0000", false, "the red picture in grey")]);
    await undoOnce("the look", () => !(byId(red.id).effects || []).some((f) => f.type === "grayscale"));
  };
  const plainSpeed = async ({ moving }) => {
    await request("plainSpeed", "speed up moving by 2x", () => ({ moving: byId(moving.id).duration }));
    await undoOnce("the speed", () => byId(moving.id).duration === 1000000);
  };
  const plainChain = async ({ tone }) => {
    await selectClip(tone.id);
    await request("plainChain", "split the clip at 2 seconds then fade out the end", () => {
      const pieces = piecesOf(tone).sort((a, b) => a.startTime - b.startTime);
      return { pieces: pieces.map((e) => [e.startTime, e.duration, /fade_out=/.test(e.name)]) };
    });
    await undoOnce("the split and fade", () => piecesOf(tone).length === 1);
    out.steps.plainChain.undone = piecesOf(tone).map((e) => [e.startTime, e.duration, /fade_out=/.test(e.name)]);
  };
  // For a clip named by its file name sped up, a title coloured, the silences of a talk named
  // by its file taken out, each taken back by one Ctrl+Z: the clip, the talk and the title.
  const placeClip2TalkAndTitle = async () => {
    await panel("media");
    await V.mediaList.importFiles([
      await make("clip2.mp4", "mp4", "-f lavfi -i testsrc2=s=64x36:r=30:d=2 -c:v libx264 -pix_fmt yuv420p"),
      await make("talk.wav", "wav", "-f lavfi -i sine=frequency=330:sample_rate=44100:duration=1 -f lavfi -i anullsrc=r=44100:cl=mono:d=2 " +
        "-f lavfi -i sine=frequency=330:sample_rate=44100:duration=1 -filter_complex [0][1][2]concat=n=3:v=0:a=1"),
    ]);
    const clip2 = await insert("clip2.mp4", 22000000), talk = await insert("talk.wav", 28000000);
    ui.timeline.setPlayhead(25000000);
    await ui.idle();
    const texts = new Set(allElements().filter((e) => e.type === "text").map((e) => e.id));
    await press("add-text");
    await until("the title", () => allElements().some((e) => e.type === "text" && !texts.has(e.id)));
    const title = allElements().find((e) => e.type === "text" && !texts.has(e.id));
    await assistantPanel();
    return { clip2, talk, title };
  };
  // clip2 selected, so the inspector shows its Speed as the picture plays it: the time model's
  // answer for the document after the run, then after the undo.
  const speedUpClip2 = async ({ clip2 }) => {
    const view = $("tl-canvas").getBoundingClientRect(), at2 = ui.timeline.clipRect(clip2.id);
    if (at2.x < view.left || at2.x + at2.w > view.right) { ui.timeline.fit(); await ui.idle(); }
    await selectClip(clip2.id);
    const speedShown = async (rate) => {
      await until("clip2 played at " + rate, () => (V.clipTimes.of(clip2.id) || {}).rate === rate);
      await ui.idle();
      return $("insp-speed") ? $("insp-speed").value : null;
    };
    const was = snapshot();
    await request("clip2Speed", "speed up clip2 by 2x", () => ({ clip2: [byId(clip2.id).startTime, byId(clip2.id).duration],
      label: ui.assistant.lastPlan().steps[0].label }));
    out.steps.clip2Speed.inspector = [await speedShown(2)];
    await ctrlZ("the clip2 speed", () => byId(clip2.id).duration === 2000000);
    out.steps.clip2Speed.undone = snapshot() === was;
    out.steps.clip2Speed.inspector.push(await speedShown(1));
  };
  // The title in the monitor before, once red, and once that is undone.
  const makeTheTitleRed = async ({ title }) => {
    const box = $("frame-preview-canvas").getBoundingClientRect();
    out.steps.monitorBox = [Math.round(box.left), Math.round(box.top), Math.round(box.width), Math.round(box.height)];
    await showAt(26000000);
    await shot("plain-title", []);
    const was = snapshot();
    await request("titleRed", "make the title red", () => ({ params: byId(title.id).params }));
    await showAt(26000000);
    await shot("plain-title-red", []);
    await ctrlZ("the title colour", () => snapshot() === was);
    await showAt(26000000);
    await shot("plain-title-undone", []);
    out.steps.titleRed.undone = byId(title.id).params;
  };
  const removeTheSilences = async ({ talk }) => {
    const was = snapshot();
    const talkPieces = () => piecesOf(talk).sort((a, b) => a.startTime - b.startTime).map((e) => [e.startTime, e.duration]);
    await request("silences", "remove the silences from talk", () => ({ pieces: talkPieces() }));
    await ctrlZ("the silence removal", () => snapshot() === was);
    out.steps.silences.undone = talkPieces();
  };
  // A title asked for at the top where the picture is black: its letters in the monitor's top
  // third, where the words put it.
  const addATitleAtTheTop = async () => {
    ui.timeline.setPlayhead(34000000);
    await ui.idle();
    await request("titleTop", "add a text overlay saying Hello at the top", () => {
      const t = allElements().find((e) => e.type === "text" && e.params && e.params.content === "Hello");
      return { params: t ? t.params : null, start: t ? t.startTime : null };
    });
    await showAt(35000000);
    await shot("plain-title-top", []);
  };
  // After the first of two videos is split in two: "the second clip" is the second file, "between
  // the two videos" is the cut between the files, and a misspelt "quiter" turns the music down;
  // each is one step that one Ctrl+Z takes back.
  const wordsAfterASplit = async () => {
    await panel("media");
    await until("media panel", () => V.mediaList);
    const video = (colour, hz) => "-f lavfi -i color=c=" + colour + ":s=64x36:r=30:d=4 -f lavfi -i sine=frequency=" + hz +
      ":sample_rate=44100:duration=4 -shortest -c:v libx264 -pix_fmt yuv420p";
    await V.mediaList.importFiles([
      await make("beach.mp4", "mp4", video("0xc0a040", 440)),
      await make("city.mp4", "mp4", video("0x2040c0", 660)),
      await make("music.wav", "wav", "-f lavfi -i sine=frequency=220:sample_rate=44100:duration=8"),
    ]);
    const beach = await insert("beach.mp4", 0), city = await insert("city.mp4", 4000000), music = await insert("music.wav", 0);
    ui.timeline.setPlayhead(2000000);
    await ui.idle();
    await selectClip(beach.id);
    await key("s");
    await until("the split of beach.mp4", () => piecesOf(beach).length === 2);
    await ui.idle();
    await assistantPanel();
    const was = snapshot();
    const clips = () => allElements().filter((e) => e.type !== "text").map((e) => ({ file: e.mediaId === beach.mediaId ? "beach"
      : e.mediaId === city.mediaId ? "city" : "music", start: e.startTime, duration: e.duration, name: e.name,
      transitions: e.transitions || null, volume: e.params && typeof e.params.volume === "number" ? e.params.volume : null }));
    for (const [name, text, what] of [["backwards", "make the second clip play backwards", "the reverse"],
      ["dissolve", "put a 1 second dissolve between the two videos", "the dissolve"], ["quieter", "make the music quiter", "the volume"]]) {
      await request(name, text, () => ({ clips: clips() }));
      await shot("words-" + name, []);
      await ctrlZ(what, () => snapshot() === was);
      out.steps[name].undone = snapshot() === was;
    }
  };
  try {
    out.ready = await ui.ready;
    await ui.idle();
    await until("preview ready", () => ui.preview && ui.preview.state().ready, 60000);
    if ((await T({ op: "readFile", name: "session.txt" })).trim() === "words") await wordsAfterASplit();
    else {
      const clips = await placeGreyRedAndTone();
      await assistantPanel();
      await brightenTheGrey(clips);
      await splitTheGrey(clips);
      await speedUpTheRed(clips);
      await fadeOutTheRed(clips);
      const first = await filterTheFirstPiece(clips);
      await crossfadeIntoTheRed(clips);
      await muteTheTone(clips);
      await undoTheMute(clips, first);
      await selectAsAPlanAsks(clips);
      await stillFrameOfTheRed(clips);
      await cancelAQueuedExport();
      const jobs = await placeMovingAndScenes();
      await stabilizeTheMovingClip(jobs);
      await splitAtSceneChanges(jobs);
      await matchToThePlayhead(jobs);
      await stockFootage();
      await plainLook(clips);
      await plainSpeed(jobs);
      await plainChain(clips);
      const named = await placeClip2TalkAndTitle();
      await speedUpClip2(named);
      await makeTheTitleRed(named);
      await removeTheSilences(named);
      await addATitleAtTheTop();
    }
  } catch (e) {
    out.error = String(e) + " " + (e && e.stack ? e.stack : "");
  }
  await T({ op: "report", text: JSON.stringify(out) });
  await T({ op: "close" });
})();
