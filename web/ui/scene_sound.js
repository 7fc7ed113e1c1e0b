// The scene's own sound during Play: the back end mixes the scene (mix_scene_audio) into a WAV
// that the page takes once (take_scene_audio), decodes and starts at the playhead's place on
// the play clock, so sound and picture run from one start. The mix is made again, in the
// background, a moment after the project or the media change, so Play usually finds it ready;
// when it is not, the sound joins at the place the playhead has reached. The speaker toggle of
// the audio preview silences it.
(function (root) {
  "use strict";
  const V = root.Vornelo;
  const TICKS = 1000000;
  const SETTLE_MS = 400;  // quiet time after an edit before the mix is made again

  function create(api) {
    const s = { ctx: null, buffer: null, key: null, pending: null, source: null, error: "", mixes: 0, startedAt: null,
      play: null };

    function audio() {
      if (s.ctx) return s.ctx;
      try {
        const C = root.AudioContext || root.webkitAudioContext;
        s.ctx = C ? new C({ sampleRate: 48000 }) : null;
      } catch (e) {
        s.ctx = null;
      }
      return s.ctx;
    }

    function request() {
      const project = api.project();
      if (!project) return null;
      const sc = api.scene();
      const mediaPaths = V.framePreview && V.framePreview.mediaPaths ? V.framePreview.mediaPaths()
        : V.mediaPanel ? V.mediaFacts.mediaPaths(V.mediaPanel.entries()) : {};
      const args = { project, mediaPaths };
      if (sc && sc.id) args.sceneId = sc.id;
      return { args, key: JSON.stringify([sc && sc.id, sc && sc.tracks, project.settings, mediaPaths]) };
    }

    // The mix of the scene as it is now: the one at hand when nothing changed since.
    async function ready() {
      const r = request();
      if (!r) return null;
      if (s.key === r.key && s.buffer) return s.buffer;
      if (s.pending && s.pending.key === r.key) return s.pending.promise;
      const promise = (async () => {
        const made = await api.invoke("mix_scene_audio", { args: r.args });
        const bytes = await api.invoke("take_scene_audio", { path: made.path });
        s.mixes++;
        const ctx = audio();
        if (!ctx) return null;
        const buffer = await ctx.decodeAudioData(bytes);
        s.key = r.key;
        s.buffer = buffer;
        return buffer;
      })();
      s.pending = { key: r.key, promise };
      try {
        return await promise;
      } catch (e) {
        s.error = String(e && e.message ? e.message : e);
        if (api.status) api.status("Sound: " + s.error, true);
        return null;
      } finally {
        if (s.pending && s.pending.promise === promise) s.pending = null;
      }
    }

    let settle = null;
    function changed() {
      clearTimeout(settle);
      settle = setTimeout(async () => {
        if (!s.buffer && !s.source) return;
        const playing = s.source && s.play;
        const buffer = await ready();
        // During play the new mix takes over at the place the playhead has reached.
        if (buffer && playing && s.play && buffer !== playing.buffer) start(s.play.t0, s.play.wall0, s.play.enabled);
      }, SETTLE_MS);
    }

    function stopSource() {
      if (!s.source) return;
      try { s.source.stop(); } catch (e) { /* already ended */ }
      s.source.disconnect();
      s.source = null;
    }

    // Play began at scene tick t0 when the page clock read wall0 (performance.now()).
    async function start(t0, wall0, enabled) {
      stopSource();
      s.play = { t0, wall0, enabled, buffer: null };
      const token = (s.token = {});
      const buffer = await ready();
      if (!buffer || token !== s.token || !enabled()) return;
      const ctx = audio();
      if (ctx.state === "suspended") await ctx.resume().catch(() => {});
      if (token !== s.token) return;
      const elapsed = (performance.now() - wall0) / 1000;
      const offset = t0 / TICKS + elapsed + (ctx.outputLatency || ctx.baseLatency || 0);
      if (offset >= buffer.duration) return;
      const src = ctx.createBufferSource();
      src.buffer = buffer;
      src.connect(ctx.destination);
      src.start(0, Math.max(0, offset));
      s.source = src;
      s.play.buffer = buffer;
      s.startedAt = { offset, contextTime: ctx.currentTime, wall: performance.now(), t0, wall0 };
    }
    function stop() {
      s.token = null;
      s.play = null;
      stopSource();
    }

    return {
      start, stop, changed, ready,
      playing: () => !!s.source,
      stats: () => ({ mixes: s.mixes, error: s.error, ready: !!s.buffer, startedAt: s.startedAt,
        duration: s.buffer ? s.buffer.duration : 0 }),
    };
  }

  // Follows the audio preview's Play and speaker toggle; the preview's blocks stay for scrubbing.
  function mount(api, preview) {
    const p = create(api);
    preview.onPlay((on) => {
      if (!on) { p.stop(); return; }
      const clock = preview.playClock();
      if (clock && preview.enabled()) p.start(clock.t0, clock.wall0, () => preview.enabled() && preview.playing());
    });
    preview.onEnabled((on) => { if (!on) p.stop(); });
    api.on("project", () => p.changed());
    V.sceneSound = p;
    return p;
  }

  V.createSceneSound = create;
  V.mountSceneSound = mount;
})(self);
