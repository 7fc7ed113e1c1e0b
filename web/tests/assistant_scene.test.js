// What the assistant's rules are told the person sees, a step aimed at a piece that an earlier
// split made, and a plan of several edits undone in one step.
import assert from "node:assert";
import * as P from "../lib/assistant_plan.js";

const scene = {
  tracks: {
    overlay: [{ id: "tt", type: "text", elements: [{ id: "t1", type: "text", name: "Title", startTime: 0, duration: 3e6, params: { content: "Hello" } }] }],
    main: { id: "mm", type: "video", elements: [
      { id: "v1", type: "video", name: "beach.mp4 [fade_out=1]", startTime: 0, duration: 4e6, params: {} },
      { id: "v2", type: "video", name: "clip2.mp4", startTime: 4e6, duration: 4e6, params: { volume: 0.5 } }] },
    audio: [{ id: "ta", type: "audio", elements: [{ id: "a1", type: "audio", name: "music.mp3", startTime: 0, duration: 8e6, params: {} }] }],
  },
};

// Labels as the timeline shows them (a title's words; a name without its state tags), the
// track kinds, times in ticks, the volume, the selection's ids and the playhead.
const view = P.sceneView(scene, [{ trackId: "mm", elementId: "v2" }], 1234.6);
assert.deepStrictEqual(view.elements.map((e) => [e.id, e.trackKind, e.start, e.end, e.label]), [
  ["t1", "overlay", 0, 3e6, "Hello"], ["v1", "main", 0, 4e6, "beach.mp4"], ["v2", "main", 4e6, 8e6, "clip2.mp4"],
  ["a1", "audio", 0, 8e6, "music.mp3"]]);
assert.strictEqual(view.elements[0].text, "Hello");
assert.strictEqual(view.elements[2].volume, 0.5);
assert.deepStrictEqual(view.selection, ["v2"]);
assert.strictEqual(view.playhead, 1235);
// The media panel's label wins where the page has one, and sees the name without its tags (a
// clip given no name of its own is known by its file's name).
assert.strictEqual(P.sceneView(scene, [], 0, (e) => (e.id === "v1" ? "Beach day" : "")).elements[1].label, "Beach day");
assert.strictEqual(P.sceneView(scene, [], 0, (e) => (e.name === "beach.mp4" ? "seen untagged" : e.name)).elements[1].label, "seen untagged");

// The element now at a track and time stands for the piece; without one the step is unchanged.
const split = { tracks: { main: { id: "mm", elements: [{ id: "v1", startTime: 0, duration: 2e6 }, { id: "new", startTime: 2e6, duration: 2e6 }] } } };
assert.deepStrictEqual(P.placedParameters({ elementId: "v1", duration: 1, elementAt: { trackId: "mm", timeTicks: 3e6 } }, split),
  { elementId: "new", trackId: "mm", duration: 1 });
assert.deepStrictEqual(P.placedParameters({ elementId: "v1" }, split), { elementId: "v1" });

// A run of two steps that each made an edit: the edits are joined into one undo step; a run
// that went through the history itself is left as it is.
async function run(steps, pageActions) {
  const calls = [];
  let revision = 0;
  const io = {
    invoke: async (cmd, args) => {
      calls.push(cmd);
      if (cmd === "editor_preflight_before_execute") return { ok: true };
      if (cmd === "agent_dispatch_action") return { ok: true, code: "ok", planned: { kind: args.args.actionType } };
      if (cmd === "agent_planned_edits") {
        const page = pageActions[args.args.planned.kind];
        return page ? { page } : { edits: [{ type: args.args.planned.kind, payload: {} }] };
      }
      throw new Error("unexpected " + cmd);
    },
    // Each edit changes the project, as the editor's do.
    readiness: () => ({}), context: () => ({}), project: () => ({ revision }), scene: () => split,
    edit: async () => { revision++; return { ok: true }; },
    joinEdits: async (n) => { calls.push("join " + n); return true; },
  };
  const states = await P.runPlan(steps, io);
  return { calls, states };
}
(async () => {
  const two = await run([{ id: "s1", type: "split_clip", parameters: {} }, { id: "s2", type: "fade_out", parameters: { elementAt: { trackId: "mm", timeTicks: 3e6 } } }], {});
  assert.deepStrictEqual(two.states.map((s) => s.phase), ["applied", "applied"], JSON.stringify(two.states));
  assert.strictEqual(two.calls.filter((c) => c.startsWith("join")).join(), "join 2");
  const one = await run([{ id: "s1", type: "split_clip", parameters: {} }], {});
  assert.ok(!one.calls.some((c) => c.startsWith("join")));
  const undo = await run([{ id: "s1", type: "split_clip", parameters: {} }, { id: "s2", type: "undo", parameters: {} }, { id: "s3", type: "fade_out", parameters: {} }], { undo: { action: "undo" } });
  assert.ok(!undo.calls.some((c) => c.startsWith("join")));
  console.log("assistant_scene: ok");
})().catch((e) => { console.error(e); process.exit(1); });
