// Drives the reframe, key colour and sync tools and the audio preview in the real window. Media
// are made in the page with ffmpeg and imported through the media panel; clips are selected
// and buttons pressed with real input; the report holds what the page showed and received.
(async function () {
  const { T, ui, V, out, $, sleep, input, until, centreOf, click, inv, scene, allElements, press, make, panel, shot, selectClip } =
    vorneloE2e({ wait: 15000, step: 20 });
  const asset = (name) => V.mediaList.entries().find((e) => e.name === name);
  const row = (name) => document.querySelector('[data-asset-id="' + asset(name).id + '"]');
  // Puts an asset on the timeline at the playhead through the media panel.
  const insert = async (name) => {
    await panel("media");
    row(name).click();
    const before = allElements().length, ids = new Set(allElements().map((e) => e.id));
    await press("media-insert");
    try {
      await until("insert " + name, () => allElements().length > before, 8000);
    } catch (e) {
      throw new Error(e.message + " (insert disabled: " + $("media-insert").disabled + ", answers: " + JSON.stringify(ui.answers().slice(-2)) +
                      ", status: " + $("status-text").textContent + ", at: " + (() => { const p = centreOf($("media-insert").getBoundingClientRect()); const h = document.elementFromPoint(p.x, p.y); return JSON.stringify(p) + (h && (h.id || h.tagName)); })() + ", win: " + innerWidth + "x" + innerHeight + ")");
    }
    await ui.idle();
    const added = allElements().find((e) => !ids.has(e.id));
    if (added.mediaId !== asset(name).id) throw new Error("inserted " + added.name + " for " + name);
    return added;
  };
  // Media made here: a tone, a clip with detail at one edge then the other, a green clip and
  // two recordings of one noise at different delays.
  const importMedia = async () => {
    await panel("media");
    await until("media panel", () => V.mediaList);
    const noise = "-f lavfi -i anoisesrc=d=0.5:r=16000:a=0.8:seed=3 -af adelay=delays=";
    const files = [
      await make("tone.wav", "wav", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3"),
      // Fine detail at the left edge for the first second, then at the right edge.
      await make("edges.mkv", "mkv", "-f lavfi -i nullsrc=s=320x180:r=10:d=2.5,format=gray," +
        "geq=lum='if(lt(T\\,1)*lt(X\\,16)+gte(T\\,1)*gt(X\\,303)\\,255*mod(X+Y\\,2)\\,128)' -c:v ffv1"),
      await make("green.mp4", "mp4", "-f lavfi -i color=c=0x00FF00:s=64x36:r=10:d=2 -c:v mpeg4 -q:v 2 -pix_fmt yuv420p"),
      await make("a.wav", "wav", noise + "1000:all=1,apad=whole_dur=5"),
      await make("b.wav", "wav", noise + "2000:all=1,apad=whole_dur=5"),
    ];
    await V.mediaList.importFiles(files);
    out.steps.imported = $("media-status").textContent;
  };
  // The tone at 0, then the playhead moved one second into it with the keyboard.
  const previewTheTone = async () => {
    const tone = await insert("tone.wav");
    out.steps.tone = { startTime: tone.startTime, duration: tone.duration };
    document.activeElement && document.activeElement.blur && document.activeElement.blur();
    const seen = V.audioPreview.received().length;
    await input([{ t: "keydown", key: "Shift_L" }, { t: "keydown", key: "Right", delay: 10 }, { t: "keyup", key: "Right", delay: 10 }, { t: "keyup", key: "Shift_L" }]);
    try {
      await until("a preview block", () => V.audioPreview.received().slice(seen).some((b) => b.mediaTimeTicks === 1000000), 8000);
    } catch (e) {
      throw new Error(e.message + ": playhead " + ui.state().playhead + ", focus " + (document.activeElement && document.activeElement.tagName) +
                      ", blocks " + JSON.stringify(V.audioPreview.received().slice(seen).map((b) => b.mediaTimeTicks)) + ", error " + V.audioPreview.error());
    }
    out.steps.preview = { playhead: ui.state().playhead, blocks: V.audioPreview.received().slice(seen), stats: V.audioPreview.stats(),
                          error: V.audioPreview.error() };
  };
  // Play for a moment: the blocks count up from the playhead.
  const playForAMoment = async () => {
    const before = V.audioPreview.received().length;
    await press("play");
    await sleep(600);
    // Blocks come until the scene's own mix takes over (it would double them); a loaded machine
    // answers more slowly, so play on until one or the other, however long it takes.
    let mixed = false;
    await until("blocks or the scene's mix while playing", () => {
      mixed = mixed || !!(V.sceneSound && V.sceneSound.playing());
      return mixed || V.audioPreview.received().length - before >= 3;
    }, 15000).catch(() => {});
    await press("play");
    const played = V.audioPreview.received().slice(before);
    out.steps.play = { count: played.length, mixed, indices: played.map((b) => b.frameIndex), times: played.map((b) => b.mediaTimeTicks),
                       active: played.map((b) => b.activeSources), playhead: ui.state().playhead };
  };
  // Reframe the edge clip to 9:16, drawn over the preview.
  const reframeTheEdges = async () => {
    ui.timeline.setPlayhead(4000000);
    V.panels.show("media");
    const edges = await insert("edges.mkv");
    await selectClip(edges.id);
    await panel("frame-tools");
    await until("preview frame", () => $("preview-canvas").width === 320 && $("preview-canvas").height === 180, 20000);
    await press("reframe");
    await until("reframe", () => /^Crop|No subject|rror|failed/.test($("frame-status").textContent), 30000);
    out.steps.reframe = { status: $("frame-status").textContent, rect: $("preview-canvas").dataset.rect };
    const c = $("preview-canvas").getBoundingClientRect();
    const rect = JSON.parse($("preview-canvas").dataset.rect || "null");
    const probes = rect ? [
      { x: Math.round(c.left + rect.x * c.width + 2), y: Math.round(c.top + c.height / 2), colour: "#ffd400", want: true, label: "left edge" },
      { x: Math.round(c.left + (rect.x + rect.w) * c.width - 2), y: Math.round(c.top + c.height / 2), colour: "#ffd400", want: true, label: "right edge" },
      { x: Math.round(c.left + c.width * 0.5), y: Math.round(c.top + c.height / 2), colour: "#ffd400", want: false, label: "inside" },
    ] : [];
    await shot("reframe", probes);
  };
  // Key colour of the green clip at the playhead.
  const keyColourOfTheGreen = async () => {
    ui.timeline.setPlayhead(8000000);
    const green = await insert("green.mp4");
    await selectClip(green.id);
    await panel("frame-tools");
    await press("key-colour");
    await until("key colour", () => $("key-text").dataset.color || /rror|not|failed/.test($("frame-status").textContent), 20000);
    out.steps.key = { text: $("key-text").textContent, color: $("key-text").dataset.color, method: $("key-text").dataset.method,
                      status: $("frame-status").textContent };
  };
  // Sync the two recordings: both on the timeline, both chosen in the media panel.
  const syncTheRecordings = async () => {
    ui.timeline.setPlayhead(12000000);
    const ea = await insert("a.wav");
    ui.timeline.setPlayhead(20000000);
    const eb = await insert("b.wav");
    await panel("media");
    // The rows are chosen as the media panel's own test does; Ctrl+click adds the second.
    row("a.wav").click();
    row("b.wav").dispatchEvent(new MouseEvent("click", { bubbles: true, ctrlKey: true }));
    out.steps.picked = V.mediaList.selectedIds().length;
    await panel("frame-tools");
    await press("sync-audio");
    await until("offsets", () => $("sync-offsets").children.length || /rror|Select/.test($("frame-status").textContent), 30000);
    out.steps.sync = { offsets: Array.from($("sync-offsets").children, (li) => li.textContent), status: $("frame-status").textContent };
    const answers = ui.answers().length;
    await press("sync-align");
    await until("align", () => ui.answers().length > answers);
    await ui.idle();
    const find = (id) => allElements().find((e) => e.id === id);
    out.steps.aligned = { a: find(ea.id).startTime, b: find(eb.id).startTime, canUndo: ui.state().canUndo };
    await shot("sync", []);
  };
  try {
    out.ready = await ui.ready;
    await ui.idle();
    await importMedia();
    await previewTheTone();
    await playForAMoment();
    await reframeTheEdges();
    await keyColourOfTheGreen();
    await syncTheRecordings();
  } catch (e) {
    out.error = String(e) + " " + (e && e.stack ? e.stack : "");
  }
  await T({ op: "report", text: JSON.stringify(out) });
  await T({ op: "close" });
})();
