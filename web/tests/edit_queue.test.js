// The edit queue against a fake back end that answers out of time: every request must start from
// the answer before it, quick edits must all be kept in order, and failures must change nothing.
import assert from "node:assert";
import { createEditQueue } from "../lib/edit_queue.js";

// A back end that keeps what it last answered and refuses a request built from anything else
// (the fault of two edits in flight from the same project).
function fakeBackend() {
  const be = { last: null, history: [], redo: [], inFlight: 0, maxInFlight: 0, calls: [] };
  be.send = (cmd, body) => {
    be.inFlight++;
    be.maxInFlight = Math.max(be.maxInFlight, be.inFlight);
    be.calls.push(cmd);
    return new Promise((resolve, reject) => setTimeout(() => {
      be.inFlight--;
      const args = JSON.parse(body).args;
      if (cmd === "editor_apply_command") {
        const projectText = body.slice('{"args":{"project":'.length, body.indexOf(',"command":'));
        if (be.last !== null && projectText !== be.last) return reject("stale project");
        if (args.command.type === "fail") return reject("element not found: x on y");
        // Keep the number text of the document as it came: append to a list in the text.
        const next = projectText.replace(/\]\}$/, (projectText.endsWith("[]}") ? "" : ",") + JSON.stringify(args.command.payload) + "]}");
        be.history.push(projectText); be.redo = [];
        be.last = next;
        resolve('{"project":' + next + ',"canUndo":true,"canRedo":false}');
      } else if (cmd === "editor_undo") {
        if (!be.history.length) return reject("nothing to undo");
        be.redo.push(be.last); be.last = be.history.pop();
        resolve('{"project":' + be.last + ',"canUndo":' + (be.history.length > 0) + ',"canRedo":true}');
      } else {
        if (!be.redo.length) return reject("nothing to redo");
        be.history.push(be.last); be.last = be.redo.pop();
        resolve('{"project":' + be.last + ',"canUndo":true,"canRedo":' + (be.redo.length > 0) + "}");
      }
    }, Math.random() * 5));
  };
  return be;
}

(async () => {
  const start = '{"metadata":{"id":"p1"},"f":1.0,"items":[]}';
  const be = fakeBackend();
  const seen = [], errors = [];
  const q = createEditQueue({
    projectText: start, projectId: "p1", send: be.send,
    onAnswer: (r) => seen.push(r), onError: (e) => errors.push(e.error),
  });
  // Two quick clicks and more, none awaited: all kept, in order, one call at a time.
  const done = [q.apply({ type: "add", payload: 1 }), q.apply({ type: "add", payload: 2 }),
    q.apply({ type: "fail", payload: 0 }), q.apply({ type: "add", payload: 3 })];
  assert.strictEqual(q.busy(), true);
  await Promise.all(done);
  assert.strictEqual(be.maxInFlight, 1);
  assert.deepStrictEqual(errors, ["element not found: x on y"]);
  assert.strictEqual(q.projectText(), '{"metadata":{"id":"p1"},"f":1.0,"items":[1,2,3]}');
  assert.strictEqual(seen.length, 3);
  // Undo twice and redo once, queued behind an edit built lazily from the latest answer.
  let sawText = null;
  q.apply(() => { sawText = q.projectText(); return { type: "add", payload: 4 }; });
  q.undo(); q.undo(); q.redo();
  await q.drained();
  assert.strictEqual(sawText, '{"metadata":{"id":"p1"},"f":1.0,"items":[1,2,3]}');
  assert.strictEqual(q.projectText(), '{"metadata":{"id":"p1"},"f":1.0,"items":[1,2,3]}');
  assert.deepStrictEqual(be.calls.slice(-4), ["editor_apply_command", "editor_undo", "editor_undo", "editor_redo"]);
  assert.strictEqual(seen[seen.length - 1].answer.canRedo, true);
  // A lazy command that answers null sends nothing.
  const before = be.calls.length;
  assert.strictEqual(await q.apply(() => null), null);
  assert.strictEqual(be.calls.length, before);
  // Nothing to undo is an error that leaves the kept text alone.
  await q.undo(); await q.undo(); await q.undo(); await q.undo();
  assert.strictEqual(errors[errors.length - 1], "nothing to undo");
  assert.strictEqual(q.projectText(), start);
  // A caller that asks hears its own call's error, and only its own.
  const heard = [];
  const [good, bad, none] = await Promise.all([q.apply({ type: "add", payload: 5 }, false, (e) => heard.push("good " + e)),
    q.apply({ type: "fail", payload: 0 }, false, (e) => heard.push("bad " + e)), q.redo((e) => heard.push("redo " + e))]);
  assert.ok(good && !bad && !none);
  assert.deepStrictEqual(heard, ["bad element not found: x on y", "redo nothing to redo"]);
  console.log("edit_queue: ok");
})().catch((e) => { console.error(e); process.exit(1); });
