// The assistant's plan run against a fake back end and editor: pre-flight before each dispatch,
// the readiness read again after the steps before acted, editor commands, undo and redo sent to
// the editor, and the run stopping at the first refusal or failure.
// Usage: node assistant_plan.test.js WEB_DIR VORNELO_CLI
import assert from "node:assert";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { execFileSync } from "node:child_process";
import * as P from "../lib/assistant_plan.js";
import * as toolWords from "../lib/tool_words.js";

// The steps' words as the back end's tool table answers them (list_agent_tools through the
// probe), the probe's state under a fresh set of the user's folders.
{
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "assistant-plan-"));
  try {
    const env = Object.assign({}, process.env, { HOME: home, XDG_CACHE_HOME: path.join(home, "cache"),
      XDG_CONFIG_HOME: path.join(home, "config"), XDG_DATA_HOME: path.join(home, "data") });
    toolWords.useToolWords(JSON.parse(execFileSync(process.argv[3], ["invoke", "list_agent_tools"], { input: "{}", env, encoding: "utf8" })));
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
}

const scene = {
  tracks: {
    overlay: [{ id: "tt", type: "text", elements: [{ id: "t1", type: "text", name: "Title" }] }],
    main: { id: "mm", type: "video", elements: [{ id: "v1", type: "video" }, { id: "v2", type: "video" }] },
    audio: [],
  },
};

// Readiness and context: the selection counts only while its element is on the scene.
assert.deepStrictEqual(P.readinessOf(scene, [{ trackId: "mm", elementId: "v2" }]),
  { has_selection: true, asset_count: 0, audio_asset_count: 0, video_asset_count: 0, timeline_clip_count: 3, selected_element_id: "v2" });
assert.deepStrictEqual(P.readinessOf(scene, [{ trackId: "mm", elementId: "gone" }]),
  { has_selection: false, asset_count: 0, audio_asset_count: 0, video_asset_count: 0, timeline_clip_count: 3 });
assert.strictEqual(P.readinessOf({ tracks: { overlay: [], main: { elements: [] }, audio: [] } }, []).timeline_clip_count, 0);
assert.deepStrictEqual(P.planningContext({ mode: "execute", contextMode: "execute", intent: "edit" }, scene, [{ trackId: "tt", elementId: "t1" }]),
  { mode: "execute", intent: "edit", selectedElement: { id: "t1", trackId: "tt", type: "text", name: "Title" } });
assert.deepStrictEqual(P.planningContext({ contextMode: "execute", intent: "edit" }, scene, []), { mode: "execute", intent: "edit" });
assert.deepStrictEqual(P.dispatchContext(scene, [{ trackId: "tt", elementId: "t1" }], 2500000.4),
  { selectedElementId: "t1", selectedTrackId: "tt", playheadTimeTicks: 2500000 });
assert.deepStrictEqual(P.dispatchContext(scene, [], -5), { selectedElementId: null, selectedTrackId: null, playheadTimeTicks: 0 });
// The picture under the playhead, for "the frame under the playhead": the topmost one there
// other than the selected one.
{
  const timed = { tracks: {
    overlay: [{ id: "ov", type: "video", elements: [{ id: "o1", type: "image", startTime: 1000000, duration: 1000000 }] }],
    main: { id: "mm", type: "video", elements: [{ id: "m1", type: "video", startTime: 0, duration: 4000000 }] },
    audio: [{ id: "au", type: "audio", elements: [{ id: "s1", type: "audio", startTime: 0, duration: 4000000 }] }] } };
  assert.strictEqual(P.planningContext(null, timed, [], 1500000).playheadElementId, "o1");
  assert.strictEqual(P.planningContext(null, timed, [{ elementId: "o1" }], 1500000).playheadElementId, "m1");
  assert.strictEqual(P.planningContext(null, timed, [], 3000000).playheadElementId, "m1");
  assert.strictEqual(P.planningContext(null, timed, [], 5000000).playheadElementId, undefined);
}
// The validation agrees with the run: a type dispatch routes is no unknown type, one it does not
// route is, in dispatch's words.
{
  const steps = [{ id: "a", type: "adjust_brightness" }, { id: "b", type: "trim_clip" }, { id: "c", type: "auto_cut" }, { id: "d", type: "zoom_to_fit" }];
  const validation = { ok: false, steps, issues: [
    { code: "unknown_type", message: "Unknown action type \"adjust_brightness\"", stepId: "a", stepIndex: 0 },
    { code: "missing_param", message: "Step \"b\" (trim_clip) is missing required parameter \"inPoint\"", stepId: "b", stepIndex: 1 },
    { code: "unknown_type", message: "Unknown action type \"zoom_to_fit\"", stepId: "d", stepIndex: 3 }] };
  const replies = [{ ok: true, code: "ok" }, { ok: false, code: "missing_params", message: "trim needs a time" },
    { ok: false, code: "unsupported", message: "Unknown action type: auto_cut" },
    { ok: false, code: "unsupported", message: "Unknown action type: zoom_to_fit" }];
  const agreed = P.agreeWithDispatch(validation, steps, replies);
  assert.deepStrictEqual(agreed.issues.map((i) => i.stepIndex + ":" + i.code), ["1:missing_param", "2:unknown_type", "3:unknown_type"]);
  assert.strictEqual(agreed.issues[1].message, "Unknown action type: auto_cut");
  assert.strictEqual(agreed.ok, false);
  const one = P.agreeWithDispatch({ ok: false, steps: steps.slice(0, 1), issues: validation.issues.slice(0, 1) }, steps.slice(0, 1), replies.slice(0, 1));
  assert.deepStrictEqual(one.issues, []);
  assert.strictEqual(one.ok, true);
}
// Frame steps never go below 0; an unusable rate takes 30 fps.
assert.strictEqual(P.frameStep(1000000, "next", 25), 1040000);
assert.strictEqual(P.frameStep(10000, "prev", 25), 0);
assert.strictEqual(P.frameStep(0, "next", 0), 33333);
assert.strictEqual(P.shortParams({ elementId: "clip-1", time: "0:02", style: { a: 1 } }), 'elementId=clip-1, time=0:02, style={"a":1}');
assert.strictEqual(P.actionSummary({ kind: "editorCommand", type: "addText", payload: { content: "Hi" } }), "editor command addText (content=Hi)");

// Planned actions the interface does not carry out yet, in plain words; the element by its name.
const nameOf = (id) => P.elementName(scene, id);
for (const [planned, line] of [
  [{ kind: "applyEffect", element_id: "t1", effect_type: "vintage", is_filter: true, filter: "vintage" }, "Effect vintage (filter look) on Title"],
  [{ kind: "applyEffect", element_id: "v1", effect_type: "filter", is_filter: true, filter: "cinematic" }, "Effect cinematic (filter look)"],
  [{ kind: "applyEffect", element_id: "gone", effect_type: "clone", is_filter: false }, "Effect clone"],
  [{ kind: "applyTransition", element_id: "x", transition_type: "cross-dissolve", duration_seconds: 0.5, action_type: "apply_crossfade" }, "Transition cross-dissolve, 0.5 s"],
  [{ kind: "setCompositing", action_type: "set_opacity", element_id: "x", params: { opacity: 0.4, value: 0.4 } }, "Opacity 0.4"],
  [{ kind: "setCompositing", action_type: "set_rotation", element_id: "x", params: { degrees: null } }, "Rotation ?\u00b0"],
  [{ kind: "setCompositing", action_type: "set_frame_rate", params: { fps: 30 } }, "Frame rate 30 fps"],
  [{ kind: "setCompositing", action_type: "composite_green_screen", element_id: "x", params: { blend: "green-screen" } }, "Composite green-screen"],
  [{ kind: "adjustColor", element_id: "x", adjustment: "brightness", value: 0.2, persist_metadata: false }, "Colour: brightness +0.2"],
  [{ kind: "adjustColor", element_id: "x", adjustment: "color_balance", value: -0.15, persist_metadata: true }, "Colour: color balance -0.15"],
  [{ kind: "applyColorGrade", element_id: "t1", grade_type: "hsl-secondary", params: {} }, "Colour grade hsl-secondary on Title"],
  [{ kind: "autoColorGrade", element_id: "x", mode: "auto_levels" }, "Colour: automatic levels"],
  [{ kind: "applyAudioEffect", element_id: "x", effect: "reverb", intensity: 0.5 }, "Audio effect reverb, intensity 0.5"],
  [{ kind: "timelinePref", action_type: "set_pan", element_id: "x", params: { pan: -1 } }, "Pan -1"],
  [{ kind: "timelinePref", action_type: "mute_track", element_id: null, params: { trackId: "a1" } }, "Mute track a1"],
  [{ kind: "soloTrack", track_id: "a1" }, "Solo track a1"],
  [{ kind: "muteClip", element_id: "x", track_id: null, muted: false }, "Unmute clip"],
  [{ kind: "processVideo", action_type: "denoise_video", element_id: "v1", filter_kind: "denoise", params: {} }, "Denoise video"],
  [{ kind: "videoRepair", action_type: "enhance_quality", element_id: "x", effect_name: "enhance-quality" }, "Enhancement enhance-quality"],
  [{ kind: "exportVideo", codec: "vp9", quality: "high", format: "webm" }, "Export: webm, vp9, high"],
  [{ kind: "exportVideo" }, "Export"],
  [{ kind: "exportGif", width: 640 }, "GIF export, 640 px wide"],
  [{ kind: "extractStillFrame", element_id: "t1", time_ticks: 2000000 }, "Still frame at 2 s on Title"],
  [{ kind: "generativeJob", job_type: "detect_scene_changes", params: { elementId: "v1", apply: "split" } }, "Scene changes: split the clip at each"],
  [{ kind: "generativeJob", job_type: "detect_scene_changes", params: { elementId: "v1" } }, "Scene changes: a marker at each"],
  [{ kind: "stockMediaJob", action_type: "fetch_media", params: { query: "sea", media_type: "photo" } }, "Stock photo: sea"],
  [{ kind: "stockMediaJob", action_type: "replace_stock_media", params: { query: "sea", elementId: "v1" } }, "Replace with stock video: sea"],
  [{ kind: "autoColorGrade", element_id: "v1", mode: "color_match", reference_element_id: "v2" }, "Colour: match to v2"],
  // Other kinds keep the short key=value form.
  [{ kind: "timelinePref", action_type: "snap_to_grid", element_id: null, params: {} }, "timelinePref (action_type=snap_to_grid, params={})"],
  // Clips by their names, never their ids; what holds no value is left out.
  [{ kind: "fadeClip", element_id: "t1", track_id: null, duration_ticks: 1000000, direction: "out" }, "fadeClip (clip=Title, duration_ticks=1000000, direction=out)"],
  [{ kind: "changeSpeed", element_id: "clip-1", speed: 2 }, "changeSpeed (clip=not on the timeline, speed=2)"],
]) assert.strictEqual(P.actionSummary(planned, nameOf), line, JSON.stringify(planned));

// What the back end's translation gives for each planned kind, as agent_planned_edits answers.
const CARRIED = {
  splitClip: (p) => ({ edits: [{ type: "splitElements", payload: { elements: [{ trackId: "main", elementId: p.element_id }], splitTime: p.split_time_ticks } }], run: [], page: null }),
  fadeClip: (p) => ({ edits: [{ type: "fadeElement", payload: { trackId: "main", elementId: p.element_id, duration: p.duration_ticks, direction: p.direction } }], run: [], page: null }),
  editorCommand: (p) => ({ edits: [{ type: p.type, payload: p.payload }], run: [], page: null }),
  historyUndo: () => ({ edits: [], run: [], page: { action: "undo" } }),
  historyRedo: () => ({ edits: [], run: [], page: { action: "redo" } }),
  seekPlayback: (p) => ({ edits: [], run: [], page: { action: "seek", timeTicks: p.time_ticks } }),
  stepFrame: (p) => ({ edits: [], run: [], page: { action: "stepFrame", direction: p.direction, frameRate: p.frame_rate } }),
  playbackToggle: () => ({ edits: [], run: [], page: { action: "togglePlayback" } }),
  // Two clips that touch: the transition and the overlap are one step.
  applyTransition: () => ({ edits: [{ type: "updateElements", payload: { updates: [] } }, { type: "trimElement", payload: {} }], run: [], page: null }),
  localAudioJob: () => ({ edits: [], run: [{ cmd: "separate_stems", args: { audioPath: "/a.wav" } }], page: null }),
  // A job whose answer becomes edits on the second pass.
  timelineAsync: (p, ctx) => ctx.results ? { edits: [{ type: "deleteElements", payload: { elements: ctx.results[0].ranges } }], run: [], page: null }
    : { edits: [], run: [{ cmd: "audio_detect_silence", args: {}, then: "edits" }], page: null },
  asyncStub: (p) => { throw "cannot carry out asyncStub: " + p.action_type + " needs a review or multicam session"; },
  // A restyle with a look titles are drawn without: the rest applied, the note naming it.
  timelinePref: () => ({ edits: [{ type: "updateElements", payload: { updates: [] } }], run: [],
    page: { action: "note", text: "The font weight was not applied, as titles here are drawn without it." } }),
};

// The fake: pre-flight refuses types listed in `refuse`; dispatch answers from `replies`.
function fake(replies, refuse, editFails) {
  const f = { calls: [], edits: [], seeks: [], pages: [], jobs: [], clips: 0 };
  f.io = {
    invoke: async (cmd, args) => {
      f.calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      if (cmd === "editor_preflight_before_execute")
        return refuse.includes(args.args.actionType) ? { ok: false, message: "no " + args.args.actionType } : { ok: true };
      if (cmd === "agent_planned_edits") return CARRIED[args.args.planned.kind](args.args.planned, args.args.context);
      if (cmd === "separate_stems") { f.jobs.push(cmd); return { stemsDir: "/stems" }; }
      if (cmd === "audio_detect_silence") { f.jobs.push(cmd); return { ranges: [{ trackId: "main", elementId: "t1" }] }; }
      const r = replies[args.args.actionType];
      if (r instanceof Error) throw r.message;
      return r;
    },
    readiness: () => ({ timeline_clip_count: f.clips }),
    context: () => ({ playheadTimeTicks: 0, n: f.clips }),
    project: () => ({ clips: f.clips }),
    edit: async (kind, command) => { f.edits.push({ kind, command }); if (editFails) return { ok: false, error: "element not found" }; f.clips++; return { ok: true }; },
    seek: (t) => f.seeks.push(t),
    stepFrame: (d, r) => f.seeks.push(d + "@" + r),
    page: async (a) => { f.pages.push(a.action); return { ok: true }; },
  };
  return f;
}
const step = (type, parameters) => ({ id: type, type, label: type, parameters });

(async () => {
  const replies = {
    split_clip: { ok: true, code: "ok", planned: { kind: "splitClip", element_id: "t1", track_id: null, split_time_ticks: 2000000 } },
    fade_out: { ok: true, code: "ok", planned: { kind: "fadeClip", element_id: "t1", track_id: null, duration_ticks: 1000000, direction: "out" } },
    add_text: { ok: true, code: "ok", planned: { kind: "editorCommand", type: "addText", payload: { startTime: 0, duration: 5000000, content: "Big sale" } } },
    undo: { ok: true, code: "ok", planned: { kind: "historyUndo" } },
    redo: { ok: true, code: "ok", planned: { kind: "historyRedo" } },
    seek: { ok: true, code: "ok", message: "seek", planned: { kind: "seekPlayback", time_ticks: 3000000 } },
    next_frame: { ok: true, code: "ok", planned: { kind: "stepFrame", direction: "next", frame_rate: 24 } },
    play_pause: { ok: true, code: "ok", planned: { kind: "playbackToggle" } },
    apply_crossfade: { ok: true, code: "ok", planned: { kind: "applyTransition", element_id: "t1", transition_type: "cross-dissolve", duration_seconds: 0.5, action_type: "apply_crossfade" } },
    stems: { ok: true, code: "async_queued", message: "queued", planned: { kind: "localAudioJob", job_type: "separate_stems", params: {} } },
    remove_silence: { ok: true, code: "async_queued", message: "queued", planned: { kind: "timelineAsync", action_type: "remove_silence", params: {} } },
    sync_by_audio: { ok: true, code: "async_queued", message: "queued", planned: { kind: "asyncStub", action_type: "sync_by_audio", params: {}, zephrakMeta: {} } },
    set_text_style: { ok: true, code: "ok", planned: { kind: "timelinePref", action_type: "set_text_style", element_id: "t1", params: {} } },
    broken: { ok: false, code: "missing_params", message: "broken requires x" },
    offline: new Error("Command offline not found"),
  };
  const cases = [
    { name: "edits applied", steps: ["split_clip", "fade_out"], phases: ["applied", "applied"], edits: ["apply", "apply"] },
    { name: "pre-flight refusal stops", steps: ["split_clip", "fade_out"], refuse: ["split_clip"], phases: ["refused"], text: "no split_clip", edits: [] },
    { name: "refusal of a later step", steps: ["add_text", "fade_out"], refuse: ["fade_out"], phases: ["applied", "refused"], edits: ["apply"] },
    { name: "history and editor", steps: ["add_text", "undo", "redo"], phases: ["applied", "applied", "applied"], edits: ["apply", "undo", "redo"] },
    { name: "failed edit stops", steps: ["add_text", "split_clip"], editFails: true, phases: ["failed"], text: "element not found", edits: ["apply"] },
    { name: "refused dispatch stops", steps: ["broken", "split_clip"], phases: ["failed"], text: "missing_params: broken requires x", edits: [] },
    { name: "back-end error stops", steps: ["offline", "split_clip"], phases: ["failed"], text: "Command offline not found", edits: [] },
    { name: "cannot carry out stops", steps: ["sync_by_audio", "split_clip"], phases: ["failed"],
      text: "cannot carry out asyncStub: sync_by_audio needs a review or multicam session", edits: [] },
    { name: "playhead, playback and jobs", steps: ["seek", "next_frame", "play_pause", "stems"], phases: ["applied", "applied", "applied", "applied"],
      edits: [], seeks: [3000000, "next@24"], pages: ["togglePlayback"], jobs: ["separate_stems"] },
    { name: "a job whose answer is edited in", steps: ["remove_silence"], phases: ["applied"], edits: ["apply"], jobs: ["audio_detect_silence"] },
    { name: "a part not drawn is said beside the edits", steps: ["set_text_style"], phases: ["applied"], edits: ["apply"], pages: ["note"],
      text: "applied. The font weight was not applied, as titles here are drawn without it." },
  ];
  for (const c of cases) {
    const f = fake(replies, c.refuse || [], c.editFails);
    const seen = [];
    f.io.onStep = (i, s) => seen.push(i + ":" + s.phase);
    const states = await P.runPlan(c.steps.map((t) => step(t, { elementId: "t1" })), f.io);
    assert.deepStrictEqual(states.map((s) => s.phase), c.phases, c.name);
    if (c.text) assert.strictEqual(states[states.length - 1].text, c.text, c.name);
    assert.deepStrictEqual(f.edits.map((e) => e.kind), c.edits, c.name);
    if (c.seeks) assert.deepStrictEqual(f.seeks, c.seeks, c.name);
    if (c.pages) assert.deepStrictEqual(f.pages, c.pages, c.name);
    if (c.jobs) assert.deepStrictEqual(f.jobs, c.jobs, c.name);
    // Each step is checked, dispatched and translated, and nothing runs after a stop.
    const order = f.calls.filter((x) => x.cmd === "editor_preflight_before_execute" || x.cmd === "agent_dispatch_action")
      .map((x) => x.cmd[0] + ":" + x.args.args.actionType);
    const want = [];
    c.phases.forEach((ph, i) => { want.push("e:" + c.steps[i]); if (ph !== "refused") want.push("a:" + c.steps[i]); });
    assert.deepStrictEqual(order, want, c.name);
    assert.strictEqual(seen[0], "0:checking", c.name);
  }
  // The editor command goes to the editor without its "kind"; the readiness, context and project
  // of a step are read after the steps before it acted.
  const f = fake(replies, []);
  await P.runPlan([step("add_text", { content: "Big sale" }), step("fade_out", null)], f.io);
  assert.deepStrictEqual(f.edits[0].command, { type: "addText", payload: { startTime: 0, duration: 5000000, content: "Big sale" } });
  const pre = f.calls.filter((x) => x.cmd === "editor_preflight_before_execute").map((x) => x.args.args.readiness.timeline_clip_count);
  assert.deepStrictEqual(pre, [0, 1]);
  const dispatched = f.calls.filter((x) => x.cmd === "agent_dispatch_action");
  assert.deepStrictEqual(dispatched[1].args.args, { actionType: "fade_out", parameters: null, context: { playheadTimeTicks: 0, n: 1 } });
  const translated = f.calls.filter((x) => x.cmd === "agent_planned_edits");
  assert.deepStrictEqual(translated[1].args.args.project, { clips: 1 });
  // A step of several commands is one edit: a batch, so one undo takes it back.
  const t = fake(replies, []);
  await P.runPlan([step("apply_crossfade", null)], t.io);
  assert.strictEqual(t.edits.length, 1);
  assert.strictEqual(t.edits[0].command.type, "batch");
  assert.deepStrictEqual(t.edits[0].command.payload.commands.map((c) => c.type), ["updateElements", "trimElement"]);
  // The second pass of a job step carries the job's answers.
  const j = fake(replies, []);
  await P.runPlan([step("remove_silence", null)], j.io);
  const second = j.calls.filter((x) => x.cmd === "agent_planned_edits")[1];
  assert.deepStrictEqual(second.args.args.context.results, [{ ranges: [{ trackId: "main", elementId: "t1" }] }]);
  // A repair renders new media: the job runs under an id its Cancel can name, the media list
  // learns of the new asset before the edit that points the clip at it, and a cancelled render
  // stops the step with nothing applied.
  const repairCarried = (p, ctx) => ctx.results
    ? { edits: [{ type: "updateElements", payload: { updates: [{ trackId: "main", elementId: "v1", mediaId: ctx.results[0].assetId }] } }], run: [], page: null }
    : { edits: [], run: [{ cmd: "render_repaired_media", args: { args: { projectId: "p1", mediaId: "m1", filterKind: "stabilize" } }, then: "edits" }], page: null };
  const repairReplies = { stabilize_video: { ok: true, code: "ok", planned: { kind: "processVideo", element_id: "v1", filter_kind: "stabilize" } } };
  for (const cancelled of [false, true]) {
    const r = fake(repairReplies, []);
    const order = [];
    const jobs = [];
    const base = r.io.invoke;
    r.io.invoke = async (cmd, args) => cmd === "agent_planned_edits" ? repairCarried(args.args.planned, args.args.context) : base(cmd, args);
    r.io.runJob = async (job) => { jobs.push(job); order.push("job"); return cancelled ? { cancelled: true } : { assetId: "m2", path: "/p/m2.mp4" }; };
    r.io.mediaAdded = async (answers) => { order.push("media:" + answers.map((a) => a.assetId).join()); };
    const origEdit = r.io.edit;
    r.io.edit = async (kind, command) => { order.push("edit"); return origEdit(kind, command); };
    r.io.newJobId = () => "job-7";
    const states = await P.runPlan([step("stabilize_video", null)], r.io);
    assert.strictEqual(jobs[0].args.args.jobId, "job-7");
    assert.strictEqual(jobs[0].args.args.filterKind, "stabilize");
    assert.deepStrictEqual(jobs[0].cancel, { cmd: "cancel_repaired_media", args: { jobId: "job-7" } });
    if (cancelled) {
      assert.deepStrictEqual(states.map((x) => x.phase), ["failed"]);
      assert.strictEqual(states[0].text, "cancelled");
      assert.deepStrictEqual(order, ["job"]);
    } else {
      assert.deepStrictEqual(states.map((x) => x.phase), ["applied"]);
      assert.deepStrictEqual(order, ["job", "media:m2", "edit"]);
      assert.deepStrictEqual(r.edits[0].command.payload.updates[0].mediaId, "m2");
    }
  }
  // A step in rounds: a search, the downloads of what it found, then the placing. Each round asks
  // again with the answers of every job so far; the media list learns of each round's new media;
  // the downloads run under ids their Cancel can name.
  const stockCarried = (p, ctx) => {
    const r = ctx.results || [];
    if (r.length === 0) return { edits: [], run: [{ cmd: "fetch_media", args: { query: "sea" }, then: "edits" }], page: null };
    if (r.length === 1) return { edits: [], run: r[0].map((item) => ({ cmd: "download_project_media", args: { args: { url: item.url } }, then: "edits" })), page: null };
    return { edits: r.slice(1).map((a) => ({ type: "insertElement", payload: { element: { mediaId: a.assetId } } })), run: [], page: null };
  };
  {
    const s = fake({ fetch_media: { ok: true, code: "async_queued", planned: { kind: "stockMediaJob", action_type: "fetch_media", params: {} } } }, []);
    const base = s.io.invoke;
    const rounds = [];
    s.io.invoke = async (cmd, args) => {
      if (cmd === "agent_planned_edits") { rounds.push((args.args.context.results || []).length); return stockCarried(args.args.planned, args.args.context); }
      return base(cmd, args);
    };
    const ran = [], added = [];
    s.io.runJob = async (job) => {
      ran.push(job);
      return job.cmd === "fetch_media" ? [{ url: "u1" }, { url: "u2" }] : { assetId: "a-" + job.args.args.url };
    };
    s.io.mediaAdded = async (answers) => { added.push(answers.map((a) => a.assetId)); };
    let n = 0;
    s.io.newJobId = () => "dl-" + (++n);
    const states = await P.runPlan([step("fetch_media", null)], s.io);
    assert.deepStrictEqual(states.map((x) => x.phase), ["applied"]);
    assert.deepStrictEqual(rounds, [0, 1, 3]);
    assert.deepStrictEqual(ran.map((j) => j.cmd), ["fetch_media", "download_project_media", "download_project_media"]);
    assert.deepStrictEqual(ran.slice(1).map((j) => j.cancel), [{ cmd: "cancel_project_media_download", args: { jobId: "dl-1" } },
      { cmd: "cancel_project_media_download", args: { jobId: "dl-2" } }]);
    assert.deepStrictEqual(added, [["a-u1", "a-u2"]]);
    assert.strictEqual(s.edits.length, 1, "the placing is one edit");
    assert.deepStrictEqual(s.edits[0].command.payload.commands.map((c) => c.payload.element.mediaId), ["a-u1", "a-u2"]);
  }
  // An audio job on a clip in the rounds its translation gives: the media list, the isolation,
  // the import of the voice into the project's media, then the placing. Each job's line says what
  // it does; the media list learns of the imported voice before the one edit that places it.
  {
    const s = fake({ isolate_voice: { ok: true, code: "async_queued", planned: { kind: "localAudioJob", job_type: "isolate_voice", params: { audioPath: "v1" } } } }, []);
    const base = s.io.invoke;
    s.io.invoke = async (cmd, args) => {
      if (cmd !== "agent_planned_edits") return base(cmd, args);
      const r = args.args.context.results || [];
      const job = (c, a) => ({ edits: [], run: [{ cmd: c, args: a, then: "edits" }], page: null });
      if (r.length === 0) return job("load_project_media_index", { projectId: "p1" });
      if (r.length === 1) return job("isolate_voice", { audioPath: r[0][0].localPath });
      if (r.length === 2) return job("import_project_media_file", { args: { projectId: "p1", path: r[1].vocalsPath } });
      return { edits: [{ type: "insertElement", payload: { element: { mediaId: r[2].assetId } } },
        { type: "setElementMuted", payload: { trackId: "mm", elementId: "v1", muted: true } }], run: [], page: null };
    };
    const answers = {
      load_project_media_index: [{ id: "m-v1", localPath: "/m/v1.mp4" }],
      isolate_voice: { vocalsPath: "/cache/audio-ml/s/vocals.wav" },
      import_project_media_file: { assetId: "i1", entry: { type: "audio", duration: 2 } },
    };
    const ran = [], order = [];
    s.io.runJob = async (job) => { ran.push(job); order.push(job.cmd); return answers[job.cmd]; };
    s.io.mediaAdded = async (added) => { order.push("media:" + added.map((a) => a.assetId).join()); };
    const lines = [];
    s.io.onStep = (i, st) => { if (st.phase === "running") lines.push(st.text); };
    const states = await P.runPlan([step("isolate_voice", { elementId: "v1" })], s.io);
    assert.deepStrictEqual(states.map((x) => x.phase), ["applied"]);
    assert.deepStrictEqual(ran[1].args, { audioPath: "/m/v1.mp4" });
    assert.deepStrictEqual(ran[2].args.args.path, "/cache/audio-ml/s/vocals.wav");
    assert.deepStrictEqual(lines, ["reading the media list", "isolating the voice", "adding the result to the media"]);
    assert.deepStrictEqual(order, ["load_project_media_index", "isolate_voice", "import_project_media_file", "media:i1"]);
    assert.strictEqual(s.edits.length, 1, "placing the voice and muting the clip is one undo step");
    assert.deepStrictEqual(s.edits[0].command.payload.commands.map((c) => c.type), ["insertElement", "setElementMuted"]);
  }
  // A translation that always asks for one more job ends the step rather than running for ever.
  {
    const s = fake({ loop: { ok: true, code: "ok", planned: { kind: "generativeJob", job_type: "loop", params: {} } } }, []);
    const base = s.io.invoke;
    let again = 0;
    s.io.invoke = async (cmd, args) => cmd === "agent_planned_edits"
      ? { edits: [], run: [{ cmd: "again", args: {}, then: "edits" }], page: null }
      : cmd === "again" ? (again++, {}) : base(cmd, args);
    const states = await P.runPlan([step("loop", null)], s.io);
    assert.deepStrictEqual(states.map((x) => x.phase), ["failed"]);
    assert.strictEqual(states[0].text, "the step asked for more jobs than a step may run");
    assert.strictEqual(again, 6);
  }
  // Jobs without a stop of their own run as planned.
  assert.strictEqual(j.calls.find((x) => x.cmd === "audio_detect_silence").args.jobId, undefined);
  // A step that fails after dispatch planned it is shown failed: the dispatch's "ok" and its
  // planning note ("… queued for workflow executor") are not carried beside the failure.
  {
    const s = fake({ speed: { ok: true, code: "ok", message: "sync_by_audio queued for workflow executor",
      planned: { kind: "asyncStub", action_type: "sync_by_audio", params: {} } } }, []);
    const states = await P.runPlan([step("speed", null), step("split_clip", null)], s.io);
    assert.deepStrictEqual(states.map((x) => x.phase), ["failed"]);
    assert.strictEqual(states[0].code, "failed");
    assert.strictEqual(states[0].message, "");
  }
  // Edits the editor took that left the project as it was are no success.
  {
    const s = fake(replies, []);
    s.io.edit = async (kind, command) => { s.edits.push({ kind, command }); return { ok: true }; };
    const states = await P.runPlan([step("apply_crossfade", null), step("fade_out", null)], s.io);
    assert.deepStrictEqual(states.map((x) => x.phase), ["failed"]);
    assert.strictEqual(states[0].text, "it changed nothing in the project");
  }
  // Plans name clips by their labels and times, and a step on a clip the project does not
  // hold is an issue before the run.
  {
    const shown = { tracks: {
      overlay: [{ id: "tt", type: "text", name: "Text 1", elements: [{ id: "t9", type: "text", content: "Hello", startTime: 0, duration: 3000000 }] }],
      main: { id: "mm", type: "video", name: "Main", elements: [{ id: "b8e6aa01", type: "video", name: "beach.mp4", startTime: 5000000, duration: 5500000 },
        { id: "b8e6bb02", type: "video", name: "Video (left) [speed=2] [fade_out=1.000]", startTime: 0, duration: 5000000 }] },
      audio: [] } };
    for (const [params, line] of [
      [{ elementId: "b8e6aa01", speed: 2 }, "clip=beach.mp4 (0:05\u20130:10.5), speed=2"],
      [{ elementId: "b8e6bb02" }, "clip=Video (left) (0:00\u20130:05)"],
      [{ element_id: "t9", track_id: null }, "clip=Hello (0:00\u20130:03)"],
      [{ elementId: "gone", trackId: "mm" }, "clip=a clip not on the timeline, track=Main"],
      [{ elementIds: ["t9", "b8e6aa01"] }, "clips=Hello (0:00\u20130:03), beach.mp4 (0:05\u20130:10.5)"],
      [null, ""],
    ]) assert.strictEqual(P.planParams(params, shown, 60), line, JSON.stringify(params));
    const planned = [
      { ok: true, planned: { kind: "changeSpeed", element_id: "clip-1", speed: 2 } },
      { ok: true, planned: { kind: "fadeClip", element_id: "b8e6aa01" } },
      { ok: true, planned: { kind: "historyUndo" } },
      { ok: false, code: "missing_params" },
    ];
    const issues = P.unknownElements(["a", "b", "c", "d"].map((id) => ({ id })), planned, shown);
    assert.deepStrictEqual(issues, [{ code: "unknown_element", message: "There is no clip \u201cclip-1\u201d on the timeline.", stepId: "a", stepIndex: 0 }]);
  }
  // Failures read as sentences: no internal kinds or tool names.
  {
    const shown = { tracks: { main: { id: "mm", elements: [{ id: "b8e6", type: "video", name: "beach.mp4", startTime: 0, duration: 2000000 }] } } };
    for (const [text, line] of [
      ["cannot carry out generativeJob: auto_caption is no job of this editor", "The assistant cannot do \u201cauto caption\u201d in this editor."],
      ["cannot carry out changeSpeed: no element b8e6 on the open scene", "There is no clip \u201cbeach.mp4 (0:00\u20130:02)\u201d on the timeline."],
      ["cannot carry out changeSpeed: no element clip-1 on the open scene", "There is no clip \u201cclip-1\u201d on the timeline."],
      ["cannot carry out timelinePref: add_border: the renderer draws no such decoration", "Add border: the renderer draws no such decoration."],
      ["element not found", "Element not found."],
      ["it changed nothing in the project", "It changed nothing in the project."],
    ]) assert.strictEqual(P.failureText(text, shown), line, text);
  }
  // The render queue only when the words ask for it.
  for (const [text, queued] of [
    ["export it and queue it", true], ["add it to the render queue", true], ["Queue the export in 4k", true],
    ["export as mp4, don't queue it", false], ["don\u2019t queue it", false], ["export without the queue", false],
    ["export now, do not queue", false], ["export in 720p", false], ["export it, queue it later", true],
  ]) assert.strictEqual(P.asksToQueue(text), queued, text);
  console.log("assistant_plan: ok");
})().catch((e) => { console.error(e); process.exit(1); });
