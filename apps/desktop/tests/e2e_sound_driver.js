// Play's sound against its picture in the real window, with a sound output the test reads: a
// clip whose sound holds a click every second is added under the monitor and played for about a
// minute. The page reports its play clock (where the picture is, the readout's time), its own
// view of the sound (sync()), and pairs of its clock and the wall clock, so the test can put the
// clicks it recorded at the output on the page's time. The drawn frames' times are sampled too:
// how far the shown picture trails its clock is the preview's speed, reported beside.
(async function () {
  const { T, ui, V, out, $, sleep, until, click, centre, typeText, scene, allElements } = vorneloE2e({ wait: 20000, step: 20 });
  const clocks = [];
  // The page's clock against the wall clock, read between two page readings.
  const stamp = () => {
    const a = performance.now(), wall = Date.now(), b = performance.now();
    clocks.push({ perf: (a + b) / 2, wall, spread: b - a });
  };
  // The clip added from its path typed under the monitor, its first frame drawn.
  const addClip = async (path, seconds) => {
    await until("preview ready", () => ui.preview && ui.preview.state().ready, 60000);
    $("preview").scrollIntoView({ block: "end" });
    await sleep(100);
    $("preview-kind").value = "video";
    $("preview-seconds").value = String(seconds);
    await click(centre("preview-path"));
    await until("path focus", () => document.activeElement === $("preview-path"));
    await sleep(150);
    await typeText(path);
    await until("typed path", () => $("preview-path").value === path);
    await click(centre("preview-add-btn"));
    await until("clip added", () => allElements().some((e) => e.type === "video"));
    await ui.idle();
    await ui.preview.drawn();
    await sleep(1000);
    out.steps.before = V.sceneSound.stats();
  };
  // Play pressed, then the page's clocks and drawn frames sampled for `playSeconds`, with one
  // screenshot once the play has settled.
  const playAndSample = async (playSeconds) => {
    stamp();
    $("preview").scrollIntoView({ block: "end" });
    await click(centre("preview-play"));
    await until("playing", () => ui.preview.state().playing);
    await until("sound started", () => V.sceneSound.playClock());
    const clock = V.sceneSound.playClock();
    out.steps.clock = { t0: clock.t0, wall0: clock.wall0 };
    const syncs = [], drawn = [];
    const end = clock.wall0 + playSeconds * 1000;
    let lastSync = 0, shotTaken = false;
    while (performance.now() < end && ui.preview.state().playing) {
      if (!shotTaken && performance.now() > clock.wall0 + 5000) {
        shotTaken = true;
        out.shots = (await T({ op: "screenshot", name: "sound-playing", probes: [] })) ? 1 : 0;
      }
      const now = performance.now();
      const st = ui.preview.state();
      if (!drawn.length || drawn[drawn.length - 1].time !== st.time) drawn.push({ perf: now, time: st.time });
      if (now - lastSync >= 1000) {
        lastSync = now;
        syncs.push(Object.assign({ perf: now }, V.sceneSound.sync()));
        stamp();
      }
      await sleep(20);
    }
    out.steps.play = { syncs, drawn, sound: V.sceneSound.stats(), readout: $("preview-time").textContent };
  };
  const pause = async () => {
    await click(centre("preview-play"));
    await until("paused", () => !ui.preview.state().playing);
    stamp();
    out.steps.clocks = clocks;
    await ui.preview.drawn();
  };
  try {
    out.ready = await ui.ready;
    await ui.idle();
    const path = (await T({ op: "readFile", name: "sound-path.txt" })).trim();
    const seconds = Number((await T({ op: "readFile", name: "sound-seconds.txt" })).trim());
    const playSeconds = Number((await T({ op: "readFile", name: "sound-play.txt" })).trim());
    await addClip(path, seconds);
    await playAndSample(playSeconds);
    await pause();
  } catch (e) {
    out.error = String(e) + (e && e.stack ? "\n" + e.stack : "");
  }
  out.steps.clocks = clocks;
  await T({ op: "report", text: JSON.stringify(out) });
  await T({ op: "close" });
})();
