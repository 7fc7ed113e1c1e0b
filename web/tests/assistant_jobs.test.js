// The assistant's jobs against a fake back end: each job command's cancel command, and Cancel
// reaching the back end whether the job's id comes with its answer or with its first event,
// before or after Cancel was pressed; a job that ends on its own gives its answer or its error.
import assert from "node:assert";
import * as J from "../lib/assistant_jobs.js";

// The cancel command of every job command the assistant's rows start, and none for a job that
// nothing can stop.
for (const [cmd, cancel] of [
  ["export_start", "export_cancel"],
  ["enqueue_export", "cancel_render_job"],
  ["generate_proxy", "cancel_proxy_job"],
  ["separate_stems", "cancel_audio_ml_job"],
  ["isolate_voice", "cancel_audio_ml_job"],
  ["set_stem_mix", "cancel_audio_ml_job"],
  ["render_repaired_media", "cancel_repaired_media"],
  ["detect_media_scene_cuts", "cancel_media_scene_cuts"],
  ["download_project_media", "cancel_project_media_download"],
]) assert.deepStrictEqual(J.cancelCall(cmd, "j1"), { cmd: cancel, args: { jobId: "j1" } }, cmd);
assert.strictEqual(J.cancelCall("generative_dispatch_job", "j1"), null);
assert.strictEqual(J.cancelCall("enqueue_export", null), null, "no id, nothing to stop");

// A fake back end: answers by command, records every call, delivers events to listeners.
function fake(answers) {
  const calls = [], listeners = {};
  const io = {
    calls,
    invoke: (cmd, args) => {
      calls.push({ cmd, args });
      const a = answers[cmd];
      return typeof a === "function" ? a(args) : Promise.resolve(a);
    },
    listen: (name, fn) => { (listeners[name] = listeners[name] || new Set()).add(fn); return () => listeners[name].delete(fn); },
    emit: (name, payload) => { for (const f of Array.from(listeners[name] || [])) f({ payload }); },
    heard: (name) => (listeners[name] ? listeners[name].size : 0),
    sleep: () => new Promise((r) => setImmediate(r)),
  };
  return io;
}
const later = () => { let resolve, reject; const p = new Promise((a, b) => { resolve = a; reject = b; }); return { p, resolve, reject }; };
const tick = () => new Promise((r) => setImmediate(r));

(async () => {
  // A queued export: its id is in the answer; it is polled until the queue says it ended.
  {
    let status = "queued";
    const io = fake({ enqueue_export: ["rq-1"], list_render_queue: () => Promise.resolve([{ id: "other", status: "running" }, { id: "rq-1", status, progress: 0.5 }]) });
    const seen = [];
    io.onProgress = (p) => seen.push(p);
    const run = J.start({ cmd: "enqueue_export", args: { jobs: [{}] } }, io);
    await tick(); await tick(); await tick();
    status = "done";
    assert.deepStrictEqual(await run.result, ["rq-1"]);
    assert.ok(seen.includes(0.5), "progress passed on");
  }
  // Cancelled while it runs: cancel_render_job with its id, and the wait ends at once.
  {
    const io = fake({ enqueue_export: ["rq-2"], list_render_queue: [{ id: "rq-2", status: "running" }], cancel_render_job: true });
    const run = J.start({ cmd: "enqueue_export", args: {} }, io);
    await tick(); await tick();
    run.cancel();
    assert.deepStrictEqual(await run.result, { cancelled: true });
    assert.deepStrictEqual(io.calls.filter((c) => c.cmd === "cancel_render_job"), [{ cmd: "cancel_render_job", args: { jobId: "rq-2" } }]);
  }
  // Cancelled before the queue answered with the id: the stop goes out when the id comes.
  {
    const answer = later();
    const io = fake({ enqueue_export: () => answer.p, cancel_render_job: true });
    const run = J.start({ cmd: "enqueue_export", args: {} }, io);
    await tick();
    run.cancel();
    assert.deepStrictEqual(await run.result, { cancelled: true });
    assert.strictEqual(io.calls.filter((c) => c.cmd === "cancel_render_job").length, 0);
    answer.resolve(["rq-3"]);
    await tick(); await tick();
    assert.deepStrictEqual(io.calls.filter((c) => c.cmd === "cancel_render_job"), [{ cmd: "cancel_render_job", args: { jobId: "rq-3" } }]);
    assert.strictEqual(io.calls.filter((c) => c.cmd === "list_render_queue").length, 0, "a cancelled job is not polled");
  }
  // The queue's own end: failed is the job's error, canceled (from the render queue panel) a cancel.
  for (const [job, expect] of [[{ id: "x", status: "failed", error: "disk full" }, "reject:disk full"],
    [{ id: "x", status: "canceled" }, "cancelled"], [null, "reject:the job left the render queue"]]) {
    const io = fake({ enqueue_export: ["x"], list_render_queue: job ? [job] : [] });
    const got = await J.start({ cmd: "enqueue_export", args: {} }, io).result.then((a) => (a && a.cancelled ? "cancelled" : "ok"), (e) => "reject:" + e);
    assert.strictEqual(got, expect, JSON.stringify(job));
  }
  // A direct export: export_poll until it stops running; Cancel sends export_cancel.
  {
    const io = fake({ export_start: { jobId: "e1", outputPath: "/o.mp4" }, export_poll: { status: "running", progress: 0.1 }, export_cancel: null });
    const run = J.start({ cmd: "export_start", args: {} }, io);
    await tick(); await tick();
    run.cancel();
    assert.deepStrictEqual(await run.result, { cancelled: true });
    assert.deepStrictEqual(io.calls.find((c) => c.cmd === "export_cancel"), { cmd: "export_cancel", args: { jobId: "e1" } });
    const ok = fake({ export_start: { jobId: "e2" }, export_poll: { status: "complete", outputPath: "/o.mp4" } });
    assert.deepStrictEqual(await J.start({ cmd: "export_start", args: {} }, ok).result, { jobId: "e2" });
  }
  // A separation answers only at its end; its id comes with its first progress event of its
  // kind. Cancel before that event waits for it, then stops that job and stops listening.
  {
    const answer = later();
    const io = fake({ separate_stems: () => answer.p, cancel_audio_ml_job: null });
    const run = J.start({ cmd: "separate_stems", args: { audioPath: "/a.wav" } }, io);
    await tick();
    run.cancel();
    assert.deepStrictEqual(await run.result, { cancelled: true });
    io.emit("audio_ml:progress", { jobId: "mix-9", kind: "set_stem_mix" });
    assert.strictEqual(io.calls.filter((c) => c.cmd === "cancel_audio_ml_job").length, 0, "another kind's job is left alone");
    io.emit("audio_ml:progress", { jobId: "sep-1", kind: "separate_stems", log: "10%" });
    assert.deepStrictEqual(io.calls.filter((c) => c.cmd === "cancel_audio_ml_job"), [{ cmd: "cancel_audio_ml_job", args: { jobId: "sep-1" } }]);
    assert.strictEqual(io.heard("audio_ml:progress"), 0);
    answer.reject(new Error("cancelled"));
    await tick();
  }
  // The same job left to run gives the command's answer; a failure is its text.
  {
    const io = fake({ isolate_voice: { stemsDir: "/s" } });
    assert.deepStrictEqual(await J.start({ cmd: "isolate_voice", args: {} }, io).result, { stemsDir: "/s" });
    assert.strictEqual(io.heard("audio_ml:progress"), 0);
    const bad = fake({ separate_stems: () => Promise.reject(new Error("model not installed")) });
    await assert.rejects(J.start({ cmd: "separate_stems", args: {} }, bad).result, (e) => e === "model not installed");
  }
  // A proxy ends with its done or error event; Cancel sends cancel_proxy_job.
  {
    const io = fake({ generate_proxy: { jobId: "p1", sourcePath: "/v.mp4" }, cancel_proxy_job: null });
    const run = J.start({ cmd: "generate_proxy", args: { sourcePath: "/v.mp4" } }, io);
    await tick();
    io.emit("proxy:done", { jobId: "p0", proxyPath: "/other" });
    io.emit("proxy:done", { jobId: "p1", proxyPath: "/v.proxy.mp4" });
    assert.deepStrictEqual(await run.result, { jobId: "p1", proxyPath: "/v.proxy.mp4" });
    const io2 = fake({ generate_proxy: { jobId: "p2" }, cancel_proxy_job: null });
    const run2 = J.start({ cmd: "generate_proxy", args: {} }, io2);
    await tick();
    run2.cancel();
    assert.deepStrictEqual(await run2.result, { cancelled: true });
    assert.deepStrictEqual(io2.calls.find((c) => c.cmd === "cancel_proxy_job"), { cmd: "cancel_proxy_job", args: { jobId: "p2" } });
  }
  // A repair render carries the id the page gave it: its progress events are passed on, and
  // Cancel stops the render before its answer comes.
  {
    const answer = later();
    const io = fake({ render_repaired_media: () => answer.p, cancel_repaired_media: true });
    const seen = [];
    io.onProgress = (p) => seen.push(p);
    const run = J.start({ cmd: "render_repaired_media", args: { args: { mediaId: "m", jobId: "r1" } } }, io);
    await tick();
    io.emit("repair:progress", { jobId: "r0", progress: 0.9 });
    io.emit("repair:progress", { jobId: "r1", progress: 0.25 });
    assert.deepStrictEqual(seen, [0.25]);
    run.cancel();
    assert.deepStrictEqual(await run.result, { cancelled: true });
    assert.deepStrictEqual(io.calls.find((c) => c.cmd === "cancel_repaired_media"), { cmd: "cancel_repaired_media", args: { jobId: "r1" } });
    answer.resolve({ assetId: "late" });
  }
  // A job without a cancel command: Cancel ends the wait, its late answer is dropped.
  {
    const answer = later();
    const io = fake({ generative_dispatch_job: () => answer.p });
    const run = J.start({ cmd: "generative_dispatch_job", args: {} }, io);
    run.cancel();
    answer.resolve({ url: "late" });
    assert.deepStrictEqual(await run.result, { cancelled: true });
    assert.deepStrictEqual(io.calls.map((c) => c.cmd), ["generative_dispatch_job"]);
  }
  console.log("assistant_jobs ok");
})().catch((e) => { console.error(e); process.exit(1); });
