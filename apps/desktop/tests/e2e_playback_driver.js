// Playback of a heavy composition in the real window: its clip and logo added from their paths
// typed under the monitor, then the composition the test wrote imported over the project and
// its first frame drawn; then play is pressed with a real click and the monitor's state read at
// every paint for the seconds asked: the frames drawn (distinct times on the canvas), the size
// they were drawn at and what the monitor said of it. Play is then pressed again and the paused
// frame waited for. Also the window's first frame after render_init, as the page timed it.
(async function () {
  const { T, ui, out, $, sleep, until, click, centre, key, typeText, allElements, shot } =
    vorneloE2e({ wait: 30000, step: 20 });
  out.shots = 0;
  const monitorFull = () => {
    // The monitor's full size for the canvas, as the page works it out (device pixels).
    const c = $("frame-preview-canvas"), dpr = window.devicePixelRatio || 1;
    const p = ui.state().project.settings.canvasSize;
    const k = Math.min(1, c.clientWidth * dpr / p.width, c.clientHeight * dpr / p.height);
    return { width: Math.max(1, Math.round(p.width * k)), height: Math.max(1, Math.round(p.height * k)) };
  };
  const label = () => {
    const m = $("preview-scale");
    return m ? { text: m.textContent, shown: !m.classList.contains("hidden") } : { text: "", shown: false };
  };
  try {
    await ui.ready;
    const setup = JSON.parse(await T({ op: "readFile", name: "playback.json" }));
    await until("preview ready", () => ui.preview && ui.preview.state().ready, 60000);
    await until("the editor", () => ui.state().project);
    await ui.idle();
    await ui.preview.drawn();
    out.steps.firstFrameMs = ui.preview.state().firstFrameMs;
    // The clip and the logo added from their paths typed under the monitor, which keeps the
    // paths for this project; the composition then replaces the project under its own id.
    const id = ui.state().project.metadata.id;
    const mediaOf = {};
    for (const [name, kind] of [["clip", "video"], ["logo", "image"]]) {
      $("preview").scrollIntoView({ block: "end" });
      await sleep(100);
      $("preview-kind").value = kind;
      await click(centre("preview-path"));
      await until("path focus", () => document.activeElement === $("preview-path"));
      await key("a", ["Control_L"]);
      await sleep(150);
      await typeText(setup[name]);
      await until("typed path", () => $("preview-path").value === setup[name]);
      const before = allElements().length;
      await click(centre("preview-add-btn"));
      await until(name + " added", () => allElements().length > before);
      await ui.idle();
      mediaOf[name] = allElements().find((e) => e.type === kind && !Object.values(mediaOf).includes(e.mediaId)).mediaId;
    }
    const text = setup.project.split("%ID%").join(id).split("%CLIP%").join(mediaOf.clip).split("%LOGO%").join(mediaOf.logo);
    await ui.importProject(text);
    await until("the composition", () => ui.state().project && ui.state().project.metadata.name === "Heavy playback");
    await ui.idle();
    await ui.preview.drawn();
    const before = ui.preview.state();
    out.steps.before = { width: before.width, height: before.height, scale: before.scale, error: before.error,
      full: monitorFull(), label: label() };
    $("preview").scrollIntoView({ block: "end" });
    await click(centre("preview-play"));
    await until("playing", () => ui.preview.state().playing);
    const start = performance.now(), end = start + setup.playSeconds * 1000;
    const samples = [];
    let last = null, reducedShot = false;
    while (performance.now() < end && ui.preview.state().playing) {
      await new Promise((r) => requestAnimationFrame(r));
      const st = ui.preview.state(), l = label();
      const row = { at: Math.round(performance.now() - start), time: st.time, width: st.width, scale: st.scale,
        playScale: st.playScale, label: l.shown ? l.text : "" };
      if (!last || last.time !== row.time || last.label !== row.label || last.scale !== row.scale) samples.push(row);
      last = row;
      if (!reducedShot && row.label) {
        reducedShot = true;
        await shot("playback-reduced");
      }
    }
    const played = ui.preview.state().played;
    out.steps.play = { samples, played, stillPlaying: ui.preview.state().playing };
    await click(centre("preview-play"));
    await until("paused", () => !ui.preview.state().playing);
    const pausedLabel = label();
    await ui.preview.drawn();
    const after = ui.preview.state();
    out.steps.after = { width: after.width, height: after.height, scale: after.scale, error: after.error,
      full: monitorFull(), labelAtPause: pausedLabel, label: label() };
    await shot("playback-paused");
  } catch (e) {
    out.error = String(e) + " " + (e && e.stack ? e.stack : "");
  }
  await T({ op: "report", text: JSON.stringify(out) });
  await T({ op: "close" });
})();
