// Animations in the monitor, timed by their frames' own times: a GIF (red, lime and blue frames
// at 0, 0.5 and 1 s, played once) and an APNG (yellow, magenta and cyan at the same times), made
// by ffmpeg and imported through the media panel. The GIF goes on the timeline as a picture, the
// APNG (which the panel takes for a clip) after it. The playhead is put between the frames'
// times and past the animation's end; each screenshot's probes ask for the frame shown there,
// the last whose time is not after the playhead (the last frame held once the frames are done),
// and for none of the others. The imported files' paths are reported, for the test to read
// ffmpeg's own frames at those times.
(async function () {
  const { T, ui, V, out, $, sleep, until, shot, make, insert, monitor } =
    vorneloE2e({ wait: 20000, step: 30, detail: "status" });
  const S = 1000000;
  out.shots = 0;
  // Three flat frames of half a second each, one after the other.
  const threeFrames = (names) => names.map((c) => "-f lavfi -i color=c=" + c + ":s=64x36:d=0.5").join(" ") +
    " -filter_complex concat=n=3:v=1,fps=2,format=rgb24";
  const animations = [
    { key: "gif", name: "flags.gif", ext: "gif", type: "image/gif", tail: " -loop -1",
      names: ["red", "lime", "blue"], colours: ["#ff0000", "#00ff00", "#0000ff"] },
    { key: "apng", name: "lights.png", ext: "png", type: "image/png", tail: " -plays 1 -f apng",
      names: ["yellow", "magenta", "cyan"], colours: ["#ffff00", "#ff00ff", "#00ffff"] },
  ];
  // Both files imported as a person drops them on the media panel; what the panel made of them.
  const importBoth = async () => {
    const files = [];
    for (const a of animations) files.push(await make(a.name, a.ext, threeFrames(a.names) + a.tail, a.type));
    await V.mediaList.importFiles(files);
    await until("imported", () => V.mediaList.entries().length === animations.length);
    for (const a of animations) {
      const e = V.mediaList.entries().find((x) => x.name === a.name);
      out.steps[a.key] = { type: e.type, path: e.localPath, shots: [] };
    }
  };
  // Put one after the other from the media panel, 5 s apart; each element's kind and times.
  const placeBoth = async () => {
    const placed = [];
    for (const [i, a] of animations.entries()) {
      const e = await insert(a.name, i * 5 * S);
      if (!e) throw new Error(a.name + " was not put on the timeline");
      Object.assign(out.steps[a.key], { element: e.type, start: e.startTime, duration: e.duration });
      placed.push({ a, start: e.startTime });
    }
    return placed;
  };
  // The playhead at a time and the monitor's frame drawn for it; its middle pixel as drawn.
  const seek = async (t) => {
    $("preview").scrollIntoView({ block: "end" });
    ui.timeline.setPlayhead(t);
    ui.preview.refresh();
    await until("the frame at " + t, async () => { await ui.preview.drawn(); return ui.preview.state().time === t; });
    await sleep(150);
    const c = $("frame-preview-canvas");
    const d = c.getContext("2d").getImageData(Math.floor(c.width / 2), Math.floor(c.height / 2), 1, 1).data;
    return { error: ui.preview.state().error, rgb: [d[0], d[1], d[2]] };
  };
  // Between the frames' times, and past the end of the animation: the frame shown, none other.
  // The monitor shows the project's frame (30 a second) at the playhead: 0.4, 0.9 and 1.4 s are
  // frames' starts, where rounding time x rate would show the next frame.
  const framesAt = async ({ a, start }) => {
    for (const at of [0.25, 0.4, 0.75, 0.9, 1.4, 3]) {
      const shown = Math.min(a.colours.length - 1, Math.floor(at / 0.5));
      const drawn = await seek(start + Math.round(at * S));
      const name = a.key + "-at-" + String(at).replace(".", "_");
      await shot(name, a.colours.map((c, i) => monitor(0.5, 0.5, c, i === shown, a.names[i] + (i === shown ? " shown" : " not shown"))));
      out.steps[a.key].shots.push(Object.assign({ at, shot: name, colour: a.colours[shown] }, drawn));
    }
  };
  try {
    await ui.ready;
    await until("preview ready", () => ui.preview && ui.preview.state().ready, 60000);
    await ui.idle();
    await importBoth();
    for (const p of await placeBoth()) await framesAt(p);
  } catch (e) {
    out.error = String(e) + (e && e.stack ? "\n" + e.stack : "");
  }
  await T({ op: "report", text: JSON.stringify(out) });
  await T({ op: "close" });
})();
