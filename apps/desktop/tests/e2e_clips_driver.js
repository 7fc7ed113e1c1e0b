// Two clips at a cut, edited with the pointer and the inspector in the real window: a trim of
// the first clip's end at the cut (a gap), the same with Shift (the second clip follows), a roll
// of the seam with no media to roll into (said in words, nothing sent), "Trim end" typed in the
// inspector, a 1 s dissolve from the Transition dialog, the first clip's Volume slider and a
// fade out; then the monitor's picture at frames across the cut, the dissolve and the fade, and
// an export the test compares with them (its sound and its frames).
(async function () {
  const { T, ui, V, out, $, sleep, input, until, click, centre, key, setField, inv, scene, allElements, drag, answered, shot, make, panel } =
    vorneloE2e({ wait: 20000, step: 30, detail: "status" });
  const S = 1000000;
  const byName = (n) => allElements().find((e) => e.name === n || (e.name || "").startsWith(n));
  const timing = (e) => ({ startTime: e.startTime, duration: e.duration, trimStart: e.trimStart || 0, trimEnd: e.trimEnd || 0 });
  const select = async (e) => {
    const sel = ui.state().selection;
    if (sel.length === 1 && sel[0].elementId === e.id) return;
    await sleep(400);  // not a double click with the last one
    // Brought into view, as a hand scrolls to it (the view follows the playhead).
    const c = $("tl-canvas").getBoundingClientRect();
    let r = ui.timeline.clipRect(e.id);
    if (r.x < c.left || r.x + r.w > c.right) { ui.timeline.fit(); await ui.idle(); r = ui.timeline.clipRect(e.id); }
    // A click on a clip of a wider selection keeps it: the empty part of the timeline first.
    if (sel.some((x) => x.elementId === e.id)) {
      await click({ x: Math.round(c.left + 30), y: Math.round(c.bottom - 12) });
      await until("nothing selected", () => ui.state().selection.length === 0);
      await sleep(400);
    }
    await click({ x: Math.round(r.x + r.w / 2), y: Math.round(r.y + r.h / 3) });
    await until("selected " + e.name, () => ui.state().selection.length === 1 && ui.state().selection[0].elementId === e.id);
  };
  const get = (e) => allElements().find((x) => x.id === e.id);
  // The scene exported through the Export dialog (opened at a small size if it is closed) into
  // `path`; the row's end.
  const exportTo = async (path) => {
    if ($("export-dialog").classList.contains("hidden")) {
      await click(centre("export-btn"));
      await until("export dialog", () => !$("export-dialog").classList.contains("hidden"));
      await setField("export-width", "320");
      await setField("export-height", "180");
    }
    const before = document.querySelectorAll("#export-jobs li").length;
    await setField("export-output", path);
    await click(centre("export-start"));
    const row = () => document.querySelectorAll("#export-jobs li").length > before ? document.querySelector("#export-jobs li") : null;
    await until("the export's end", () => row() && row().dataset.status && row().dataset.status !== "running", 120000);
    return { status: row().dataset.status, outcome: row().querySelector(".export-outcome").textContent };
  };
  // Clips as a camera gives them: a red one with a 440 Hz tone, a blue and a green one in
  // silence (the green one after the blue one, at a cut).
  const importClips = async () => {
    const files = [];
    for (const [name, colour, sound] of [["red.mp4", "red", "sine=f=440:d=4"], ["blue.mp4", "blue", "anullsrc=r=48000:cl=stereo:d=4"],
      ["green.mp4", "lime", "anullsrc=r=48000:cl=stereo:d=4"]]) {
      files.push(await make(name, "mp4", "-f lavfi -i color=c=" + colour + ":s=320x180:r=30:d=4 -f lavfi -i " + sound +
        " -shortest -pix_fmt yuv420p -c:a aac", "video/mp4"));
    }
    await V.mediaList.importFiles(files);
    await until("imported", () => V.mediaList.entries().length === 3);
    await panel("media");
  };
  // The three clips put end to end from the media panel, the timeline zoomed in on them; the
  // clips and the pixels a second takes.
  const placeClipsAtCuts = async () => {
    for (const [i, name] of [[0, "red.mp4"], [1, "blue.mp4"], [2, "green.mp4"]]) {
      ui.timeline.setPlayhead(i * 4 * S);
      const entry = V.mediaList.entries().find((e) => e.name === name);
      await until("the row of " + name, () => document.querySelector('[data-asset-id="' + entry.id + '"]'));
      document.querySelector('[data-asset-id="' + entry.id + '"]').click();
      await until("insert enabled", () => !$("media-insert").disabled);
      await answered("insert " + name, () => click(centre("media-insert")));
    }
    const red = allElements().find((e) => e.type === "video" && e.startTime === 0);
    const blue = allElements().find((e) => e.type === "video" && e.startTime === 4 * S);
    const green = allElements().find((e) => e.type === "video" && e.startTime === 8 * S);
    if (!red || !blue) throw new Error("the clips are not where they were put: " + JSON.stringify(allElements().map(timing)));
    out.steps.inserted = { red: timing(red), blue: timing(blue) };
    ui.timeline.setPlayhead(4 * S);
    ui.timeline.zoomBy(2.5);
    ui.timeline.setPlayhead(0);
    await ui.idle();
    return { red, blue, green, px: ui.timeline.state.view.pxPerSecond };
  };
  // The red clip's end, a few pixels inside it at the cut.
  const endOf = (red) => { const r = ui.timeline.clipRect(red.id); return { x: Math.round(r.x + r.w - 4), y: Math.round(r.y + r.h / 3) }; };
  // The red clip's end dragged 1 s earlier: a trim that leaves a gap, then undone.
  const trimAtTheCut = async ({ red, blue, px }) => {
    const from = endOf(red);
    await answered("trim at the cut", () => drag(from, { x: from.x - px, y: from.y }));
    out.steps.trim = { red: timing(get(red)), blue: timing(get(blue)), answers: ui.answers().slice(-1).map((a) => a.cmd) };
    await ui.idle();
    const rr = ui.timeline.clipRect(red.id), left = $("tl-canvas").getBoundingClientRect().left;
    await shot("trim-at-cut", [
      { x: Math.round(Math.max(left + 10, rr.x + rr.w - 6)), y: Math.round(rr.y + 5), colour: "#3d74c9", want: true, label: "the trimmed clip, beside its end" },
      { x: Math.round(rr.x + rr.w + px / 2), y: Math.round(rr.y + 5), colour: "#3d74c9", want: false, label: "the gap it leaves" }]);
    await answered("undo the trim", () => key("z", ["Control_L"]));
  };
  // With Shift the blue clip follows the edge; then undone.
  const rippleTrim = async ({ red, blue, px }) => {
    const from = endOf(red);
    await answered("ripple trim", () => drag(from, { x: from.x - px, y: from.y }, ["Shift_L"]));
    out.steps.ripple = { red: timing(get(red)), blue: timing(get(blue)) };
    await answered("undo the ripple", () => key("z", ["Control_L"]));
    out.steps.undone = { red: timing(get(red)), blue: timing(get(blue)) };
  };
  // On the seam itself the cut rolls; neither clip has media beyond the cut, so it is said in
  // words and nothing is sent.
  const rollTheSeam = async ({ blue, px }) => {
    const seam = ui.timeline.clipRect(blue.id);
    const sent = ui.answers().length, text = ui.projectText();
    await drag({ x: Math.round(seam.x), y: Math.round(seam.y + seam.h / 3) }, { x: Math.round(seam.x + px / 2), y: Math.round(seam.y + seam.h / 3) });
    await until("the roll's words", () => /cut cannot move/.test($("status-text").textContent));
    await sleep(300);
    out.steps.roll = { status: $("status-text").textContent, sent: ui.answers().length - sent, unchanged: ui.projectText() === text };
  };
  // "Trim end" typed in the inspector: the clip plays 1 s less and is 1 s shorter; then undone.
  const typeTrimEnd = async ({ red, blue }) => {
    await select(red);
    await setField("insp-trim-end", "1");
    await answered("trim end", () => key("Return"));
    out.steps.typedTrim = { red: timing(get(red)), blue: timing(get(blue)) };
    // The field lets the keys go (a click on the timeline's empty row would change the selection).
    document.activeElement.blur();
    await answered("undo the typed trim", () => key("z", ["Control_L"]));
  };
  // A 1 s dissolve at the cut from the Transition dialog: the blue clip moves back to overlap.
  const dissolveAtTheCut = async ({ red, blue, green }) => {
    await select(blue);
    await click(centre("transition"));
    await until("transition dialog", () => $("transition-seconds"));
    await setField("transition-seconds", "1");
    await answered("dissolve", () => click(centre("transition-ok")));
    out.steps.dissolve = { red: timing(get(red)), blue: timing(get(blue)), green: green && timing(get(green)) };
  };
  // A fade out at the blue clip's end.
  const fadeOutTheBlue = async ({ blue }) => {
    await select(blue);
    await answered("fade out", () => click(centre("fade-out")));
    out.steps.fade = { blue: timing(get(blue)), name: get(blue).name };
  };
  // The scene's sound as it is, for the level the slider changes.
  const exportAtUnity = async (path) => {
    out.steps.unity = await exportTo(path);
    await click(centre("export-close"));
    await until("export dialog closed", () => $("export-dialog").classList.contains("hidden"));
  };
  // The red clip's volume: the slider pressed a little left of its middle.
  const setTheVolume = async ({ red }) => {
    await select(red);
    await until("the sound controls", () => $("insp-volume"), 20000);
    const slider = $("insp-volume");
    slider.scrollIntoView({ block: "center" });
    await sleep(150);
    const sr = slider.getBoundingClientRect();
    await answered("volume", () => click({ x: Math.round(sr.left + sr.width * 0.45), y: Math.round(sr.top + sr.height / 2) }));
    const vol = get(red).params.volume;
    out.steps.volume = { gain: vol, shown: $("insp-volume") ? $("insp-volume").parentNode.querySelector(".fx-value").textContent : null,
      pan: !!$("insp-pan"), effects: !!$("insp-audio-effects") };
    await shot("sound-controls", []);
  };
  // The centre pixel of the monitor once its frame is drawn and settled.
  const monitorAt = async () => {
    await ui.preview.drawn();
    await sleep(150);
    await ui.preview.drawn();
    const c = $("frame-preview-canvas");
    const d = c.getContext("2d").getImageData(Math.floor(c.width / 2), Math.floor(c.height / 2), 1, 1).data;
    return [d[0], d[1], d[2]];
  };
  // The monitor at frames across the dissolve, the cut at its end and the fade, the playhead
  // put on each frame's start; the first of them with a click on the ruler at the dissolve's
  // start (where the blue clip's edge holds it).
  const monitorAcrossTheDissolve = async ({ blue }) => {
    $("preview").scrollIntoView({ block: "end" });
    await until("preview ready", () => ui.preview && ui.preview.state().ready, 60000);
    const fps = ui.state().project.settings.fps, M = V.timelineMath;
    const start = get(blue).startTime;
    const ruler = ui.timeline.pointFor(start, -1);
    await click({ x: Math.round(ruler.x), y: Math.round(ruler.y) });
    await until("playhead at the dissolve", () => ui.state().playhead === start);
    const frames = [];
    frames.push({ frame: M.frameOf(start, fps), playhead: start, rgb: await monitorAt() });
    const cr = $("frame-preview-canvas").getBoundingClientRect();
    await shot("monitor-dissolve-start", []);
    out.steps.monitorBox = { x: Math.round(cr.left + cr.width / 2), y: Math.round(cr.top + cr.height / 2) };
    for (const k of [30, 89, 91, 95, 105, 119, 120, 121, 150, 185, 200, 205, 209, 210, 211, 240]) {
      const t = M.frameStart(k, fps);
      ui.timeline.setPlayhead(t);
      ui.preview.refresh();
      frames.push({ frame: k, playhead: t, rgb: await monitorAt() });
    }
    out.steps.monitor = frames;
  };
  // The export, at the clips' own size.
  const exportTheEdit = async (path) => {
    out.steps.export = await exportTo(path);
    await click(centre("export-close"));
  };
  try {
    await ui.ready;
    const paths = JSON.parse(await T({ op: "readFile", name: "clips-paths.json" }));
    await importClips();
    const clips = await placeClipsAtCuts();
    await trimAtTheCut(clips);
    await rippleTrim(clips);
    await rollTheSeam(clips);
    await typeTrimEnd(clips);
    await dissolveAtTheCut(clips);
    await fadeOutTheBlue(clips);
    await exportAtUnity(paths.unity);
    await setTheVolume(clips);
    await monitorAcrossTheDissolve(clips);
    await exportTheEdit(paths.out);
  } catch (e) {
    out.error = String(e) + (e && e.stack ? "\n" + e.stack : "");
  }
  await T({ op: "report", text: JSON.stringify(out) });
  await T({ op: "close" });
})();
