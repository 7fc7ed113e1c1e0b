// The assistant's jobs in the back end: for each job command, the command that stops it and
// where the job's back-end id comes from, and the run of one job with its progress and a Cancel
// that stops the back end's work, not only the page's wait. Pure: it talks to the back end only
// through the functions it is given, so node tests drive it with fakes.
// A job that answers at once with its id and runs on: polled until it ends.
const exportPoll = {
  cmd: "export_poll",
  args: (id) => ({ jobId: id }),
  view: (s) => ({ ended: !s || s.status !== "running", progress: (s && s.progress) || 0,
    cancelled: !!s && s.status === "cancelled", error: s && s.status === "error" ? s.error || "the export failed" : null }),
};
const queuePoll = {
  cmd: "list_render_queue",
  args: () => ({}),
  view: (jobs, id) => {
    const j = (Array.isArray(jobs) ? jobs : []).find((x) => x && x.id === id);
    if (!j) return { ended: true, progress: 0, cancelled: false, error: "the job left the render queue" };
    return { ended: ["done", "failed", "canceled"].includes(j.status), progress: j.progress || 0,
      cancelled: j.status === "canceled", error: j.status === "failed" ? j.error || "the export failed" : null };
  },
};
// A job whose command answers only at its end: its id comes with its first progress event.
const audioEvent = (kind) => ({ name: "audio_ml:progress", idOf: (p) => (p && p.kind === kind ? p.jobId : null) });

const JOBS = {
  export_start: { cancel: "export_cancel", idOf: (a) => a && a.jobId, poll: exportPoll },
  enqueue_export: { cancel: "cancel_render_job", idOf: (a) => (Array.isArray(a) ? a[0] : null), poll: queuePoll },
  generate_proxy: { cancel: "cancel_proxy_job", idOf: (a) => a && a.jobId,
    events: { progress: "proxy:progress", done: "proxy:done", error: "proxy:error" } },
  // Voice isolation is a separation that keeps the vocals: its events say separate_stems.
  separate_stems: { cancel: "cancel_audio_ml_job", event: audioEvent("separate_stems") },
  isolate_voice: { cancel: "cancel_audio_ml_job", event: audioEvent("separate_stems") },
  set_stem_mix: { cancel: "cancel_audio_ml_job", event: audioEvent("set_stem_mix") },
  // A repair render answers at its end; the page names its id before it starts.
  render_repaired_media: { cancel: "cancel_repaired_media", given: (a) => a && a.args && a.args.jobId,
    progressEvent: "repair:progress" },
  // So do the scene-change pass over a clip's media and a download into the project's media.
  detect_media_scene_cuts: { cancel: "cancel_media_scene_cuts", given: (a) => a && a.args && a.args.jobId,
    progressEvent: "scene_cuts:progress" },
  download_project_media: { cancel: "cancel_project_media_download", given: (a) => a && a.args && a.args.jobId,
    progressEvent: "download:progress" },
};

// The back-end call that stops the job `cmd` with this id, or null when nothing can stop it.
function cancelCall(cmd, jobId) {
  const j = JOBS[cmd];
  return j && jobId ? { cmd: j.cancel, args: { jobId } } : null;
}

// Runs one job. `io`: invoke(cmd, args) -> Promise; listen(event, fn) -> unlisten (optional);
// sleep(ms) -> Promise; onProgress(fraction), optional. Answers { result, cancel }: `result`
// is the Promise of the job's answer ({ cancelled: true } once cancelled, rejecting with the
// failure's text); `cancel()` stops the back end's job as soon as its id is known and ends
// the wait at once. A late answer of a cancelled job is dropped.
function start(job, io, pollMs) {
  const j = JOBS[job.cmd];
  let id = null, done = false, cancelled = false, stopSent = false;
  const unlisten = [];
  let settle;
  const result = new Promise((resolve, reject) => { settle = { resolve, reject }; });
  let answered = false;
  // The events are heard until the job's id is known or its command has answered: a job
  // cancelled before its first event is stopped when that event comes.
  const release = () => {
    if (!done || (cancelled && !stopSent && !answered && j && j.event)) return;
    for (const u of unlisten.splice(0)) { try { u(); } catch (e) { /* already gone */ } }
  };
  const finish = (how, v) => {
    if (done) return;
    done = true;
    settle[how](v);
    release();
  };
  const sendStop = () => {
    if (stopSent || !id || !j) return;
    stopSent = true;
    const c = cancelCall(job.cmd, id);
    Promise.resolve(io.invoke(c.cmd, c.args)).catch(() => {});
  };
  const learn = (jobId) => {
    if (id || !jobId) return;
    id = jobId;
    if (cancelled) sendStop();
    release();
  };
  const progress = (p) => { if (!done && io.onProgress && typeof p === "number") io.onProgress(p); };
  if (j && j.given) learn(j.given(job.args));
  if (j && j.progressEvent && io.listen) {
    unlisten.push(io.listen(j.progressEvent, (ev) => {
      if (ev && ev.payload && id && ev.payload.jobId === id) progress(ev.payload.progress);
    }));
  }
  if (j && j.event && io.listen) {
    unlisten.push(io.listen(j.event.name, (ev) => learn(j.event.idOf(ev && ev.payload))));
  }
  if (j && j.events && io.listen) {
    const mine = (ev) => ev && ev.payload && id && ev.payload.jobId === id;
    unlisten.push(io.listen(j.events.progress, (ev) => { if (mine(ev)) progress(ev.payload.progress); }));
    unlisten.push(io.listen(j.events.done, (ev) => { if (mine(ev)) finish("resolve", ev.payload); }));
    unlisten.push(io.listen(j.events.error, (ev) => { if (mine(ev)) finish("reject", ev.payload.error || "the job failed"); }));
  }
  const poll = async (answer) => {
    for (;;) {
      await io.sleep(pollMs || 250);
      if (done) return;
      let v;
      try {
        v = j.poll.view(await io.invoke(j.poll.cmd, j.poll.args(id)), id);
      } catch (e) {
        finish("reject", String((e && e.message) || e));
        return;
      }
      progress(v.progress);
      if (!v.ended) continue;
      if (v.cancelled) finish("resolve", { cancelled: true });
      else if (v.error) finish("reject", v.error);
      else finish("resolve", answer);
      return;
    }
  };
  Promise.resolve().then(() => io.invoke(job.cmd, job.args)).then((answer) => {
    answered = true;
    // Cancelled before this answer, the job is stopped now that its id is known.
    if (j && j.idOf) learn(j.idOf(answer));
    if (done) { release(); return; }
    if (j && j.poll && id) poll(answer);
    else if (!(j && j.events && id)) finish("resolve", answer);
  }, (e) => { answered = true; release(); finish("reject", String((e && e.message) || e)); });
  return {
    result,
    cancel() {
      if (done) return;
      cancelled = true;
      sendStop();
      finish("resolve", { cancelled: true });
    },
    jobId: () => id,
  };
}

export { JOBS, cancelCall, start };
