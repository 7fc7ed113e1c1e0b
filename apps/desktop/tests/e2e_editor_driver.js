// Drives the editing workspace in the real window: the monitor and its splitter, clips named by
// their files with pictures, a video's sound under its clip, an effect from the browser and its
// control, a transition at a cut (and the click after its drop), a title's text and size, and
// the pause symbol. Media is made in the page with ffmpeg and imported through the media panel;
// everything else is done with real input, and the report holds what the page showed.
(async function () {
  const { T, ui, V, out, $, sleep, input, until, centreOf, click, centre, key, inv, setField, scene, allElements,
    press, shot, make, panel, insert, monitor, clipPoint } = vorneloE2e({ wait: 15000, step: 20, detail: "status" });
  out.shots = 0;
  const type = (text) => input(Array.from(text).flatMap((c) => [{ t: "keydown", key: c, delay: 10 }, { t: "keyup", key: c, delay: 10 }]));
  const byId = (id) => allElements().find((e) => e.id === id);
  const picture = (name, colour) => make(name, "png", "-f lavfi -i color=c=" + colour + ":s=64x36 -frames:v 1", "image/png");
  // A 2 s video whose sound plays for its first second only.
  const makeVideo = (name) => make(name, "mp4", "-f lavfi -i color=c=0x808000:s=64x36:r=30:d=2 " +
    "-f lavfi -i \"aevalsrc='if(lt(t,1),0.8*sin(2*PI*440*t),0)':d=2:s=8000\" -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest", "video/mp4");
  // The rows of a browser in its list's view, and how many of them show their picture.
  const rowPictures = (id) => {
    const box = $(id + "-list").getBoundingClientRect();
    const inView = Array.from(document.querySelectorAll("#" + id + "-list .browser-preview")).filter((c) => {
      const r = c.getBoundingClientRect();
      return r.bottom > box.top && r.top < box.bottom && r.height > 0;
    });
    return { inView: inView.length, drawn: inView.filter((c) => c.dataset.state === "drawn").length,
      states: inView.map((c) => c.dataset.state), failed: Array.from(new Set(inView.map((c) => c.dataset.error).filter((e) => e))) };
  };
  const picturesShown = async (id) => {
    await until(id + " pictures in view", () => { const r = rowPictures(id); return r.inView > 0 && r.drawn === r.inView; }, 30000)
      .catch((e) => { throw new Error(e.message + " " + JSON.stringify(rowPictures(id))); });
    return rowPictures(id);
  };
  // The playhead moved with the keys, the focus on the monitor.
  const seek = async (frames) => {
    // On a busy machine the press can land after the first key: the playhead must be at the
    // start before the steps count from it.
    await press("frame-preview-canvas");
    for (let attempt = 0; ; attempt++) {
      await key("Home");
      try { await until("the playhead at the start", () => ui.state().playhead === 0, 2000); break; } catch (e) {
        if (attempt >= 2) throw e;
        await press("frame-preview-canvas");
      }
    }
    for (let i = 0; i < Math.floor(frames / 30); i++) await key("Right", ["Shift_L"]);
    for (let i = 0; i < frames % 30; i++) await key("Right");
    const want = Math.floor(frames / 30) * 1e6 + (frames % 30) * 1e6 / 30;
    try { await until("playhead", () => Math.abs(ui.state().playhead - want) < 1000); } catch (e) { throw new Error(e.message + " at " + ui.state().playhead + ", not " + want); }
    await ui.idle();
    await ui.preview.drawn();
  };
  // A drag with the pointer, as a hand makes it: pressed on `source`, moved past the toolkit's
  // threshold, and carried to `to` in steps once the drag has begun, then let go there. The page
  // sees the drag begin before the toolkit has taken the pointer for it, and motion the server
  // delivers in between is lost to the drag; so each step is sent on its own, and the steps
  // wait for the page's first drag-over before they go on.
  const drag = async (source, to) => {
    const seen = [];
    const note = (ev) => seen.push(ev.type);
    const types = ["dragstart", "dragenter", "dragover", "drop", "dragend"];
    for (const t of types) document.addEventListener(t, note, true);
    const overs = () => seen.filter((t) => t === "dragover").length;
    const step = async (x, y) => { await input([{ t: "move", x: Math.round(x), y: Math.round(y) }]); await sleep(40); };
    try {
      const from = centre(source);
      await input([{ t: "move", x: from.x, y: from.y }, { t: "down", delay: 20 }]);
      for (const dx of [4, 10, 16]) await step(from.x + dx, from.y + 2);
      await until("the drag to begin", () => seen.includes("dragstart"), 5000);
      // Small moves near the source until the toolkit carries the drag.
      const end = performance.now() + 8000;
      for (let i = 0; !overs(); i++) {
        if (performance.now() > end) throw new Error("the drag never came over the page: " + seen.join(" "));
        await step(from.x + 16 + (i % 2) * 3, from.y + 2 + (i % 2) * 2);
      }
      const x0 = from.x + 16, y0 = from.y + 2, steps = 16;
      for (let i = 1; i <= steps; i++) await step(x0 + (to.x - x0) * i / steps, y0 + (to.y - y0) * i / steps);
      const before = overs();
      await step(to.x, to.y + 1);
      await until("the drag over the target", () => overs() > before, 5000);
      await step(to.x, to.y);
      await input([{ t: "up" }]);
      await until("the drop and the drag's end", () => seen.includes("drop") && seen.includes("dragend"), 5000);
      return { events: Array.from(new Set(seen)).filter((t) => t !== "dragenter") };
    } finally {
      for (const t of types) document.removeEventListener(t, note, true);
    }
  };
  // The monitor: most of the window's middle, and wider once its splitter is dragged.
  const widenTheMonitor = async () => {
    const box = () => $("frame-preview-canvas").getBoundingClientRect();
    out.steps.monitor = { window: [innerWidth, innerHeight], canvas: [Math.round(box().width), Math.round(box().height)] };
    const split = centre($("dock-splitter"));
    await input([{ t: "move", x: split.x, y: split.y }, { t: "down" }, { t: "move", x: split.x - 40, y: split.y, delay: 20 },
      { t: "move", x: split.x - 80, y: split.y, delay: 20 }, { t: "up", delay: 20 }]);
    await until("splitter kept", () => /"dock":/.test(localStorage.getItem("vornelo.layout") || ""));
    out.steps.monitor.dragged = Math.round(box().width);
  };
  // Three pictures on the main track, meeting at cuts at 5 and 10 s, named by their files, and
  // a video after them; the clips.
  const placeTheClips = async () => {
    await panel("media");
    await until("media panel", () => V.mediaList);
    await V.mediaList.importFiles([await picture("grey.png", "0x606060"), await picture("red.png", "0xff0000"), await picture("blue.png", "0x0000ff"),
      await makeVideo("tone.mp4")]);
    const grey = await insert("grey.png", 0), red = await insert("red.png", 5000000), blue = await insert("blue.png", 10000000);
    const tone = await insert("tone.mp4", 15000000);
    await until("names", () => ui.timeline.label(byId(grey.id)) === "grey.png");
    await until("pictures", () => V.clipMedia.picture(byId(grey.id)) && V.clipMedia.picture(byId(red.id)));
    ui.timeline.schedule();
    out.steps.clips = { labels: [ui.timeline.label(byId(grey.id)), ui.timeline.label(byId(red.id))], grey: [grey.startTime, grey.duration], red: [red.startTime, red.duration] };
    const gp = clipPoint(grey.id, 0), rp = clipPoint(red.id, 0);
    await shot("editor-clips", [{ x: gp.x + 4, y: gp.y, colour: "#606060", want: true, label: "grey picture at the clip's start" },
      { x: rp.x + 4, y: rp.y, colour: "#ff0000", want: true, label: "red picture at the clip's start" }]);
    return { grey, red, blue, tone };
  };
  // The video's sound in the strip under its picture: its outline where it sounds (the first
  // second), the strip's own colour where it is silent.
  const soundUnderTheVideo = async ({ tone }) => {
    const tr = ui.timeline.clipRect(tone.id);
    const strip = (fx) => ({ x: Math.round(tr.x + tr.w * fx), y: Math.round(tr.y + tr.h - 8) });
    const canvasAt = (p) => { const c = $("tl-canvas"), b = c.getBoundingClientRect(); return c.getContext("2d").getImageData(Math.round(p.x - b.left), Math.round(p.y - b.top), 1, 1).data; };
    await until("the video's sound drawn", () => { const px = canvasAt(strip(0.25)); return px[1] > 180 && px[0] < 160; }, 20000)
      .catch((e) => { throw new Error(e.message + " " + Array.from(canvasAt(strip(0.25)))); });
    out.steps.sound = { clip: [Math.round(tr.x), Math.round(tr.y), Math.round(tr.w), Math.round(tr.h)],
      rowHeights: ui.timeline.state.rows.map((r, i) => ui.timeline.state.tops[i + 1] - ui.timeline.state.tops[i]) };
    await shot("editor-sound", [Object.assign(strip(0.25), { colour: "#7ddc9a", want: true, label: "the sound's outline under the video" }),
      Object.assign(strip(0.75), { colour: "#7ddc9a", want: false, label: "no outline where it is silent" }),
      Object.assign(strip(0.75), { colour: "#1d3a2a", want: true, label: "the strip where it is silent" }),
      { x: Math.round(tr.x + tr.w * 0.75), y: Math.round(tr.y + 6), colour: "#3d74c9", want: true, label: "the clip's picture part above it" }]);
  };
  // A click on the ruler puts the playhead on a frame, whichever pixel it lands on.
  const clickTheRuler = async () => {
    const ruler = { x: Math.round(ui.timeline.pointFor(2345678, 0).x), y: Math.round($("tl-canvas").getBoundingClientRect().top + 10) };
    await input([{ t: "move", x: ruler.x, y: ruler.y }]);
    await sleep(100);
    await click(ruler);
    await until("the playhead from the ruler", () => ui.state().playhead > 2000000 && ui.state().playhead < 2700000);
    out.steps.ruler = { playhead: ui.state().playhead };
  };
  // The effect browser with the grey clip selected: each row in view gets its picture, the
  // effect on the selected clip's frame, and a search finds the inverted one.
  const effectPictures = async ({ grey }) => {
    await click(clipPoint(grey.id, 0.6));
    await until("grey selected", () => ui.state().selection.some((s) => s.elementId === grey.id));
    await panel("effects");
    await until("effect list", () => document.querySelector('#effects-list .browser-item[data-id="brightness"]'));
    out.steps.effectPictures = await picturesShown("effects");
    await press("effects-search");
    await type("invert");
    const invert = () => document.querySelector('#effects-list .browser-item[data-id="invert"] .browser-preview');
    await until("the inverted picture", () => invert() && invert().dataset.state === "drawn");
    const ip = centre(invert());
    await shot("editor-effect-pictures", [{ x: ip.x, y: ip.y, colour: "#9f9f9f", want: true, label: "the grey clip inverted in the row's picture" },
      { x: ip.x, y: ip.y, colour: "#606060", want: false, label: "not the clip as it is" }]);
  };
  const brightnessSlider = () => document.querySelector('.fx-param[data-param="brightness"] .fx-slider');
  // Brightness from the effect browser onto the grey clip; its slider to the end.
  const brightenTheGrey = async ({ grey }) => {
    await press("effects-search");
    await key("a", ["Control_L"]);
    await type("bright");
    await until("the search typed", () => $("effects-search").value === "bright");
    await until("filtered", () => $("effects-count").textContent.startsWith("1 of") || document.querySelectorAll("#effects-list .browser-item").length < 5);
    await press(document.querySelector('#effects-list .browser-item[data-id="brightness"] .fx-add'));
    await until("effect added", () => (byId(grey.id).effects || []).length === 1);
    await ui.idle();
    await seek(60);
    await shot("editor-effect-default", [monitor(0.5, 0.5, "#606060", true, "the grey picture as it is")]);
    const brightnessAtEnd = () => { const f = (byId(grey.id).effects || [])[0]; return f && f.params && f.params.brightness === 2; };
    // The inspector may be drawn again between the press and the key (its lists arriving on a
    // busy machine), taking the focused slider with it: the key is pressed again on the new one.
    for (let attempt = 0; ; attempt++) {
      await until("slider", () => brightnessSlider());
      const slider = brightnessSlider();
      await press(slider);
      await until("the slider's focus", () => document.activeElement === slider, 3000).catch(() => {});
      await key("End");
      try { await until("brightness set", brightnessAtEnd, 4000); break; } catch (e) { if (attempt >= 3) throw e; }
    }
    await ui.idle();
    await ui.preview.drawn();
    out.steps.effect = { type: byId(grey.id).effects[0].type, params: byId(grey.id).effects[0].params, canUndo: ui.state().canUndo };
    // The inspector drawn again after the edit keeps the slider where it was, in view.
    const sb = brightnessSlider().getBoundingClientRect(), ib = $("inspector").getBoundingClientRect();
    out.steps.effect.kept = { inView: sb.top >= ib.top && sb.bottom <= ib.bottom };
    await shot("editor-effect-bright", [monitor(0.5, 0.5, "#c0c0c0", true, "twice as bright"), monitor(0.5, 0.5, "#606060", false, "not as before")]);
  };
  // A keyframe of the value at the playhead, listed in the inspector.
  const keyTheBrightness = async ({ grey }) => {
    await press(document.querySelector('.fx-param[data-param="brightness"] .fx-key'));
    await until("keyframe", () => Object.keys(byId(grey.id).animations || {}).length === 1);
    await ui.idle();
    out.steps.keyframe = { paths: Object.keys(byId(grey.id).animations), listed: Array.from(document.querySelectorAll("#insp-keyframes li"), (li) => li.firstChild.textContent),
      marked: document.querySelector('.fx-param[data-param="brightness"] .fx-key').classList.contains("on") };
  };
  // A transition at the grey clip's cut with "Transition…" (the length as offered); where its
  // handle is drawn.
  const transitionAtTheCut = async ({ grey, red }) => {
    await press("transition");
    await until("transition dialog", () => $("transition-dialog") && document.activeElement === $("transition-seconds"));
    await key("Return");
    await until("overlap", () => byId(red.id).startTime < 5000000);
    await ui.idle();
    out.steps.transition = { redStart: byId(red.id).startTime, greyEnd: byId(grey.id).startTime + byId(grey.id).duration, status: $("status-text").textContent };
    await seek(143);  // 4.767 s, a little past the middle of the overlap
    out.steps.transition.at = ui.state().playhead;  // frame 143's start, stepped to with the keys
    const o = ui.timeline.pointFor(byId(red.id).startTime, ui.timeline.state.rows.findIndex((r) => r.group === "main"));
    await shot("editor-transition", [monitor(0.5, 0.5, "#ff0000", false, "not the red clip alone"), monitor(0.5, 0.5, "#c0c0c0", false, "not the grey clip alone"),
      monitor(0.5, 0.5, "#000000", false, "not black"), { x: Math.round(o.x), y: Math.round(o.y), colour: "#ffd35c", want: true, label: "the transition's handle" }]);
    return o;
  };
  // The transition's handle dragged a quarter second earlier makes it that much longer.
  const lengthenTheTransition = async ({ grey, red }, o) => {
    const quarter = Math.round(ui.timeline.state.view.pxPerSecond / 4);
    await input([{ t: "move", x: Math.round(o.x), y: Math.round(o.y) }, { t: "down" }, { t: "move", x: Math.round(o.x) - 5, y: Math.round(o.y), delay: 20 },
      { t: "move", x: Math.round(o.x) - quarter, y: Math.round(o.y), delay: 20 }, { t: "up", delay: 20 }]);
    await until("longer", () => byId(red.id).startTime < 4500000);
    await ui.idle();
    out.steps.transition.longer = { redStart: byId(red.id).startTime, greyStart: byId(grey.id).startTime, quarter, pxPerSecond: ui.timeline.state.view.pxPerSecond };
  };
  // A transition dragged from its browser onto the cut at the blue clip, with the pointer, and
  // the first click after the drop.
  const dropAWipe = async ({ grey, red, blue }) => {
    await panel("transitions");
    await until("transition list", () => document.querySelector('#transitions-list .browser-item[data-id="wipe-left"]'));
    centre(document.querySelector('#transitions-list .browser-item[data-id="wipe-left"]'));
    out.steps.transitionPictures = await picturesShown("transitions");
    // Rows wholly in the list's view: the panel has room for a choice even at a small window.
    const lb = $("transitions-list").getBoundingClientRect();
    out.steps.transitions = { list: [Math.round(lb.width), Math.round(lb.height)], rows: Array.from(document.querySelectorAll("#transitions-list .browser-item"))
      .filter((e) => { const r = e.getBoundingClientRect(); return r.top >= lb.top && r.bottom <= lb.bottom; }).length };
    const blueAt = byId(blue.id).startTime;
    const mainRow = ui.timeline.state.rows.findIndex((r) => r.group === "main");
    const cut = ui.timeline.pointFor(blueAt, mainRow);
    out.steps.dragged = await drag(document.querySelector('#transitions-list .browser-item[data-id="wipe-left"] .browser-label'),
      { x: Math.round(cut.x) + 3, y: Math.round(cut.y) });
    await until("dropped transition", () => byId(blue.id).startTime < blueAt);
    await ui.idle();
    out.steps.dropped = { by: blueAt - byId(blue.id).startTime, status: $("status-text").textContent, transitions: byId(blue.id).transitions || null,
      blueStart: byId(blue.id).startTime, redEnd: byId(red.id).startTime + byId(red.id).duration };
    // The first click after the drop is not lost to the toolkit's drag: it selects the red clip.
    const picked = () => ui.state().selection.map((s) => (s.elementId === red.id ? "red" : s.elementId === grey.id ? "grey" : s.elementId));
    out.steps.afterDrop = { before: picked() };
    await click(clipPoint(red.id, 0.3));
    await until("the click after the drop", () => picked().includes("red"), 3000).catch(() => {});
    out.steps.afterDrop.after = picked();
    // Halfway through the wipe the monitor holds both pictures side by side, the later one come
    // in from the left.
    await seek(Math.round((byId(blue.id).startTime + (blueAt - byId(blue.id).startTime) / 2) * 30 / 1e6));
    out.steps.dropped.at = ui.state().playhead;
    await shot("editor-dropped", [monitor(0.3, 0.5, "#0000ff", true, "the blue clip on the left"), monitor(0.7, 0.5, "#ff0000", true, "the red clip on the right"),
      monitor(0.3, 0.5, "#ff0000", false, "not the red clip alone"), monitor(0.7, 0.5, "#0000ff", false, "not the blue clip alone")]);
  };
  // A title, its text typed after a double click on it.
  const typeATitle = async () => {
    await press("add-text");
    await until("title", () => allElements().some((e) => e.type === "text"));
    await ui.idle();
    const title = allElements().find((e) => e.type === "text");
    const tp = clipPoint(title.id, 0.5);
    await input([{ t: "move", x: tp.x, y: tp.y }, { t: "down" }, { t: "up" }, { t: "down", delay: 60 }, { t: "up" }]);
    await until("text field", () => document.activeElement === $("insp-text-content"));
    await key("a", ["Control_L"]);
    await type("hello");
    await until("typed", () => $("insp-text-content") && $("insp-text-content").value === "hello");
    await key("Tab");
    await until("title text", () => allElements().some((e) => e.type === "text" && e.params.content === "hello"));
    await ui.idle();
    await until("frame", () => !ui.preview.state().busy);
    await ui.preview.drawn();
    const hello = allElements().find((e) => e.type === "text");
    out.steps.title = { content: hello.params.content, label: ui.timeline.label(hello), start: hello.startTime, fonts: $("insp-font") ? $("insp-font").options.length : 0,
      sizeShown: $("insp-font-size").value, sizeLabel: $("insp-font-size").previousElementSibling.textContent };
    await shot("editor-title", []);
  };
  // Its size typed in pixels of the 1080-pixel-high canvas: a line a tenth of the picture high.
  const sizeTheTitle = async () => {
    await setField("insp-font-size", "108");
    await key("Return");
    await until("the title's size", () => allElements().some((e) => e.type === "text" && e.params.fontSize === 9));
    await ui.idle();
    await until("frame", () => !ui.preview.state().busy);
    await ui.preview.drawn();
    const mb = $("frame-preview-canvas").getBoundingClientRect();
    out.steps.titleSize = { fontSize: allElements().find((e) => e.type === "text").params.fontSize, shown: $("insp-font-size").value,
      monitor: [Math.round(mb.left), Math.round(mb.top), Math.round(mb.width), Math.round(mb.height)] };
    await shot("editor-title-size", []);
  };
  // A double click on the title in the monitor opens its text too (Escape leaves it as it was).
  const openTheTitleInTheMonitor = async () => {
    await key("Escape");
    await press("timecode");
    const mp = centre($("frame-preview-canvas"));
    await input([{ t: "move", x: mp.x, y: mp.y }, { t: "down" }, { t: "up" }, { t: "down", delay: 60 }, { t: "up" }]);
    await until("text field from the monitor", () => document.activeElement === $("insp-text-content"));
    out.steps.title.fromMonitor = $("insp-text-content").value;
    await key("Escape");
  };
  // The monitor's button while playing shows the pause symbol, whatever the fonts.
  const pauseSymbolWhilePlaying = async () => {
    await press("preview-play");
    await until("playing", () => ui.preview.state().playing);
    const pb = $("preview-play").getBoundingClientRect();
    out.steps.playing = { glyph: $("preview-play").dataset.glyph, button: [Math.round(pb.left), Math.round(pb.top), Math.round(pb.width), Math.round(pb.height)] };
    await shot("editor-playing", []);  // after a paint of the button as it is now
    await press("preview-play");
    await until("paused", () => !ui.preview.state().playing);
    out.steps.playing.after = $("preview-play").dataset.glyph;
    out.steps.playing.paused = ui.state().playhead;
  };
  try {
    out.ready = await ui.ready;
    await ui.idle();
    await until("preview ready", () => ui.preview && ui.preview.state().ready, 60000);
    await widenTheMonitor();
    const clips = await placeTheClips();
    await soundUnderTheVideo(clips);
    await clickTheRuler();
    await effectPictures(clips);
    await brightenTheGrey(clips);
    await keyTheBrightness(clips);
    const handle = await transitionAtTheCut(clips);
    await lengthenTheTransition(clips, handle);
    await dropAWipe(clips);
    await typeATitle();
    await sizeTheTitle();
    await openTheTitleInTheMonitor();
    await pauseSymbolWhilePlaying();
  } catch (e) {
    out.error = String(e) + " " + (e && e.stack ? e.stack : "");
  }
  await T({ op: "report", text: JSON.stringify(out) });
  await T({ op: "close" });
})();
