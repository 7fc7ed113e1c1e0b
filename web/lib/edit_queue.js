// The edit queue: every edit, undo and redo of one open project goes through it, one call in
// flight at a time, each request built from the answer of the call before. Quick clicks are all
// kept, in order; a failed call leaves the project as it was and the queue goes on.
import * as at from "./answer_text.js";

// send(cmd, bodyText) -> Promise of the answer's text; the rest are callbacks:
//   onAnswer({ answer, projectText, cmd, job }) after each successful call, in order;
//   onError({ error, cmd, job }) after a failed one; onIdle() when the queue has drained.
function createEditQueue(opts) {
  let projectText = opts.projectText;
  let projectId = opts.projectId;
  const jobs = [];
  let busy = false;
  let waiters = [];

  function requestOf(job) {
    if (job.kind === "apply") {
      const command = typeof job.command === "function" ? job.command() : job.command;
      if (!command) return null;
      return { cmd: "editor_apply_command", body: at.applyRequest(projectText, command, job.skipHistory) };
    }
    return { cmd: job.kind === "undo" ? "editor_undo" : "editor_redo",
      body: '{"args":{"projectId":' + JSON.stringify(projectId) + "}}" };
  }

  async function pump() {
    if (busy) return;
    busy = true;
    while (jobs.length) {
      const job = jobs.shift();
      if (job.kind === "local") {
        const next = job.fn(projectText);
        if (typeof next === "string") projectText = next;
        job.resolve(next);
        continue;
      }
      let req;
      try { req = requestOf(job); } catch (e) { req = null; opts.onError && opts.onError({ error: String(e && e.message || e), cmd: null, job }); }
      if (!req) { job.resolve(null); continue; }
      try {
        const now = typeof performance !== "undefined" ? () => performance.now() : () => Date.now();
        const times = { built: now() };
        const text = await opts.send(req.cmd, req.body);
        times.answered = now();
        const answer = JSON.parse(text);
        times.parsed = now();
        const kept = at.projectText(text, answer);
        times.cut = now();
        if (kept === null) throw new Error("the answer holds no project");
        projectText = kept;
        const r = { answer, projectText: kept, cmd: req.cmd, job, times };
        if (opts.onAnswer) opts.onAnswer(r);
        job.resolve(r);
      } catch (e) {
        const error = typeof e === "string" ? e : String(e && e.message || e);
        if (opts.onError) opts.onError({ error, cmd: req.cmd, job });
        if (job.onFail) job.onFail(error);
        job.resolve(null);
      }
    }
    busy = false;
    const w = waiters; waiters = [];
    if (opts.onIdle) opts.onIdle();
    w.forEach((f) => f());
  }

  function push(job) {
    return new Promise((resolve) => { job.resolve = resolve; jobs.push(job); pump(); });
  }

  return {
    // `command` may be a function called when the call is built, so it sees the project as
    // the calls before left it; answering null skips the call. `onFail`, when given, hears
    // the error text of this one call (the promise answers null then).
    apply: (command, skipHistory, onFail) => push({ kind: "apply", command, skipHistory: !!skipHistory, onFail }),
    undo: (onFail) => push({ kind: "undo", onFail }),
    redo: (onFail) => push({ kind: "redo", onFail }),
    busy: () => busy || jobs.length > 0,
    pending: () => jobs.length + (busy ? 1 : 0),
    drained: () => new Promise((r) => { if (!busy && !jobs.length) r(); else waiters.push(r); }),
    projectText: () => projectText,
    // A change the page makes to the document itself (the project's name): queued like an
    // edit, so it applies to the text the calls before it left.
    rewrite: (fn) => push({ kind: "local", fn }),
    projectId: () => projectId,
  };
}

export { createEditQueue };
