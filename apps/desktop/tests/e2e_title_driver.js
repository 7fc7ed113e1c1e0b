// Drives a title's slide-in in the real window: a title added with its button, two keys on its
// horizontal position typed into the inspector's keyframe form at 0 s and 1 s (with the playhead
// moved by the keys), the monitor paused at three times and then playing, and the export of the
// scene through the Export dialog. The report holds where the title's pixels were.
(async function () {
  const { T, ui, out, $, sleep, until, click, centre, key, setField, allElements, shot } =
    vorneloE2e({ wait: 20000, step: 20, detail: "status" });
  out.shots = 0;
  const title = () => allElements().find((e) => e.type === "text");
  const monitorBox = () => {
    const r = $("frame-preview-canvas").getBoundingClientRect();
    return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
  };
  // The mean column of the monitor's white pixels, as a fraction of its width, read from the
  // canvas the page drew.
  const titleAt = () => {
    const c = $("frame-preview-canvas");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let sum = 0, n = 0;
    for (let i = 0; i < d.length; i += 4)
      if (d[i] > 200 && d[i + 1] > 200 && d[i + 2] > 200) { sum += (i / 4) % c.width; n++; }
    return n ? sum / n / c.width : -1;
  };
  const seekSeconds = async (s) => {
    // On a busy machine the click can land after the first key: the playhead must be at the
    // start before the steps count from it.
    for (let attempt = 0; ; attempt++) {
      await click(centre("frame-preview-canvas"));
      await until("the monitor's focus", () => document.activeElement === $("frame-preview-canvas"), 2000).catch(() => {});
      await key("Home");
      try { await until("the playhead at the start", () => ui.state().playhead === 0, 2000); break; } catch (e) {
        if (attempt >= 2) throw new Error(e.message + " at " + ui.state().playhead + ", focus " + (document.activeElement || {}).id);
      }
    }
    for (let i = 0; i < s; i++) await key("Right", ["Shift_L"]);
    await until("the playhead at " + s + " s", () => ui.state().playhead === s * 1000000, 5000);
    await ui.idle();
    await ui.preview.drawn();
  };
  const keyAt = async (seconds, value, count) => {
    await seekSeconds(seconds);
    await setField("insp-kf-path", "transform.positionX");
    await setField("insp-kf-value", value);
    await key("Return");
    await until(count + " keys", () => {
      const a = title().animations || {};
      return a["transform.positionX"] && a["transform.positionX"].keys.length === count;
    });
    await ui.idle();
  };
  // A title added with its button and selected, its inspector open.
  const addTitle = async () => {
    await click(centre("add-text"));
    await until("title", () => title());
    await ui.idle();
    const r = ui.timeline.clipRect(title().id);
    await click({ x: Math.round(r.x + Math.min(40, r.w / 2)), y: Math.round(r.y + r.h / 2) });
    await until("the title's inspector", () => $("insp-kf-path"));
  };
  // From far left at 0 s to far right at 1 s (pixels of the 1920-pixel-wide canvas).
  const keySlide = async () => {
    await keyAt(0, "-700", 1);
    await keyAt(1, "700", 2);
    out.steps.keys = title().animations["transform.positionX"].keys.map((k) => [k.time, k.value]);
    out.steps.monitor = monitorBox();
  };
  // The monitor paused at the two keys, a screenshot at each.
  const pausedAtKeys = async () => {
    out.steps.paused = [];
    for (const [name, s] of [["title-at-0", 0], ["title-at-1", 1]]) {
      await seekSeconds(s);
      out.steps.paused.push({ name, playhead: ui.state().playhead, at: titleAt() });
      await shot(name);
    }
  };
  // Playing from the start: where the title is drawn as the playhead moves through the slide.
  const playThroughSlide = async () => {
    await seekSeconds(0);
    const samples = [];
    await click(centre("preview-play"));
    await until("playing", () => ui.preview.state().playing);
    const end = performance.now() + 4000;
    while (performance.now() < end && ui.state().playhead < 1200000) {
      await new Promise((res) => requestAnimationFrame(res));
      const t = ui.state().playhead, x = titleAt();
      if (!samples.length || samples[samples.length - 1][0] !== t) samples.push([t, x]);
    }
    await click(centre("preview-play"));
    await until("paused", () => !ui.preview.state().playing);
    out.steps.playing = samples;
  };
  // The export of the scene through its dialog, at a small size.
  const exportScene = async () => {
    const output = (await T({ op: "readFile", name: "title-export-path.txt" })).trim();
    await click(centre("export-btn"));
    await until("export dialog", () => !$("export-dialog").classList.contains("hidden"));
    await setField("export-width", "320");
    await setField("export-height", "180");
    await setField("export-output", output);
    await click(centre("export-start"));
    const row = () => document.querySelector("#export-jobs li");
    await until("the export's end", () => (row() && row().dataset.status && row().dataset.status !== "running") ||
      $("export-message").textContent !== "", 120000);
    out.steps.exported = { status: row() ? row().dataset.status : null, message: $("export-message").textContent };
    await click(centre("export-close"));
  };
  try {
    await ui.ready;
    await until("the editor", () => ui.state().project);
    await addTitle();
    await keySlide();
    await pausedAtKeys();
    await playThroughSlide();
    await exportScene();
  } catch (e) {
    out.error = String(e) + " " + (e && e.stack ? e.stack : "");
  }
  await T({ op: "report", text: JSON.stringify(out) });
  await T({ op: "close" });
})();
