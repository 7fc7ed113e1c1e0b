// The assistant's road as the window takes it, run under node: the page's own panel
// (web/panels/assistant.js: triage, `reply`, planning, validation) and Run code
// (web/lib/assistant_plan.js: pre-flight, dispatch, planned edits, the edits) with every back-end
// command carried out by the built `vornelo-cli invoke NAME`, on a fixture project.
//
//   node web/tests/assistant_road.mjs --cli build/apps/cli/vornelo-cli --fixture plain|split \
//        --requests FILE.txt [--full]
//
// FILE.txt holds one request a line (blank lines and lines starting with "#" are skipped); a line
// may start with a JSON object of changes to the fixture (see runRequest's `prep`). Each
// request starts from a fresh fixture; one JSON line a request is printed: {"request", "answer"
// (the text the person reads), "steps" [{type, label, phase, text}], "elements" (a compact
// summary of each element after Run: id, kind, name, track, start, duration, trims, speed,
// reversed, volume, muted, pan, opacity, scale, position, rotation, effects, transitions, fades)},
// with --full the whole resulting project as "project".
//
// The fixtures: main track "beach.mp4" 0-10 s and "city.mp4" 10-20 s, a text track with the
// title "Summer Trip" 0-4 s, an overlay picture "logo.png" 0-20 s and an audio track "music.mp3"
// 0-20 s; "split" is the same with beach.mp4 split at 5 s. Nothing is sent to a language model:
// the text model is taken as not installed, as on every fresh install.
//
// With --check FILE.json (an array of {"request", "expect": {...}}) it checks instead and exits 1
// on a failure: the ctest corpus (web/tests/assistant_road_cases.json) runs this way, in parts
// (--shard K/N: the cases K, K+N, K+2N, ...).
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import vm from "node:vm";

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(here, "..");

function argOf(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const S = 1000000;
function fixture(kind) {
  const main = kind === "split"
    ? [{ type: "video", id: "v1", name: "beach.mp4", mediaId: "m-beach", startTime: 0, duration: 5 * S, trimStart: 0, trimEnd: 5 * S },
      { type: "video", id: "v1b", name: "beach.mp4", mediaId: "m-beach", startTime: 5 * S, duration: 5 * S, trimStart: 5 * S, trimEnd: 0 }]
    : [{ type: "video", id: "v1", name: "beach.mp4", mediaId: "m-beach", startTime: 0, duration: 10 * S, trimStart: 0, trimEnd: 0 }];
  main.push({ type: "video", id: "v2", name: "city.mp4", mediaId: "m-city", startTime: 10 * S, duration: 10 * S, trimStart: 0, trimEnd: 0 });
  return {
    metadata: { id: "road", name: "Road", duration: 20 * S }, currentSceneId: "s",
    settings: { canvasSize: { width: 640, height: 360 }, background: { type: "color", color: "#000" } },
    scenes: [{ id: "s", name: "Scene", tracks: {
      overlay: [
        { type: "text", id: "tt", name: "Titles", elements: [{ type: "text", id: "t1", name: "Summer Trip", startTime: 0, duration: 4 * S, params: { content: "Summer Trip" } }] },
        { type: "video", id: "ov", name: "Overlay", elements: [{ type: "image", id: "logo", name: "logo.png", mediaId: "m-logo", startTime: 0, duration: 20 * S, trimStart: 0, trimEnd: 0 }] },
      ],
      main: { type: "video", id: "main", name: "Main", elements: main },
      audio: [{ type: "audio", id: "au", name: "Music", elements: [{ type: "audio", id: "a1", name: "music.mp3", mediaId: "m-music", sourceType: "upload", startTime: 0, duration: 20 * S, trimStart: 0, trimEnd: 0 }] }],
    } }],
  };
}

function cliInvoke(cli, cmd, args) {
  const r = spawnSync(cli, ["invoke", cmd], { input: typeof args === "string" ? args : JSON.stringify(args), encoding: "utf8", maxBuffer: 64 << 20 });
  if (r.status !== 0) throw new Error((r.stderr || "").trim().split("\n").pop() || cmd + " failed");
  return r.stdout;
}

// A page element enough for the panel to draw into; nothing is shown.
function fakeElement() {
  const e = { children: [], dataset: {}, classList: { add() {} }, style: {}, textContent: "", value: "", disabled: false,
    appendChild(c) { this.children.push(c); return c; }, append(...cs) { this.children.push(...cs); }, addEventListener() {} };
  return e;
}

// A fresh panel for each request, as a fresh window has: the panel's module run as a script in a
// context of its own, its imports given from stand-ins for the page around it and from the page's
// own plan and jobs, and its export taken back.
async function loadPanel(io) {
  let registered = null;
  const standIns = {
    "../ui/dialogs.js": { el: () => fakeElement() },
    "../lib/panels.js": { register: (p) => { registered = p; }, show() {} },
    "../ui/user_text.js": { userText: (t) => String(t) },
    "../lib/local_ai_status.js": { line: () => "Local AI: not installed", nextPollMs: () => 1e9 },
  };
  const file = pathToFileURL(path.join(web, "panels/assistant.js"));
  const imports = {}, exports = {};
  const lines = readFileSync(file, "utf8").split("\n").map((line) => {
    const m = /^import (?:\* as (\w+)|(\{[\w, ]+\})) from "([^"]+)";$/.exec(line);
    if (m) {
      imports[m[3]] = null;
      return "const " + (m[1] || m[2]) + " = __imports[" + JSON.stringify(m[3]) + "];";
    }
    const e = /^(\s*)export const (\w+) =/.exec(line);
    if (e) return e[1] + "const " + e[2] + " = __exports." + e[2] + " =" + line.slice(e[0].length);
    if (/^\s*(import|export)\b/.test(line)) throw new Error("the road does not read this line of the panel: " + line);
    return line;
  });
  for (const from of Object.keys(imports)) imports[from] = standIns[from] || await import(new URL(from, file));
  const context = vm.createContext({ self: {}, document: { getElementById: () => null, createTextNode: () => fakeElement() },
    setTimeout: () => 0, clearTimeout() {}, Promise, JSON, Object, Array, Math, String, Number, Date, Error, Set, Map,
    __imports: imports, __exports: exports });
  vm.runInContext('"use strict";' + lines.join("\n"), context, { filename: file.href });
  registered.mount(fakeElement(), io);
  return exports.assistant;
}

function summary(project) {
  const out = [];
  const scene = project.scenes.find((s) => s.id === project.currentSceneId) || project.scenes[0];
  const tracks = [].concat(scene.tracks.overlay || [], scene.tracks.main ? [scene.tracks.main] : [], scene.tracks.audio || []);
  for (const t of tracks) for (const e of t.elements || []) {
    const p = e.params || {};
    const x = { id: e.id, kind: e.type, name: e.name, track: t.id, start: e.startTime / S, duration: e.duration / S };
    if (e.trimStart) x.trimStart = e.trimStart / S;
    if (e.trimEnd) x.trimEnd = e.trimEnd / S;
    if (e.retime && e.retime.rate !== undefined) x.speed = e.retime.rate;
    for (const k of ["speed", "reversed", "volume", "muted", "pan", "opacity", "scale", "x", "y", "rotation", "content", "fontSize", "color", "fadeIn", "fadeOut", "flipH", "flipV"])
      if (p[k] !== undefined) x[k] = p[k];
    // The element's own keys for what the list above names in short.
    for (const [k, key] of [["scale", "transform.scaleX"], ["x", "transform.positionX"], ["y", "transform.positionY"],
      ["rotation", "transform.rotate"], ["fontFamily", "fontFamily"]])
      if (p[key] !== undefined) x[k] = p[key];
    if (e.muted) x.muted = true;
    if (e.reversed !== undefined) x.reversed = e.reversed;
    if (e.effects && e.effects.length) x.effects = e.effects.map((f) => f.type || f.effectType || f.name || f.id);
    if (e.transition || p.transition) x.transition = e.transition || p.transition;
    if (e.transitionIn) x.transitionIn = e.transitionIn;
    if (e.transitionOut) x.transitionOut = e.transitionOut;
    out.push(x);
  }
  return out;
}

// `prep` (optional) changes the fixture before the request: {"patch": {elementId: {field: value}},
// "select": [elementId...], "playhead": ticks}.
async function runRequest(cli, kind, text, prep) {
  const start = fixture(kind);
  const tracksOf = (p) => { const t = p.scenes[0].tracks; return [].concat(t.overlay, [t.main], t.audio); };
  for (const [id, fields] of Object.entries((prep && prep.patch) || {}))
    for (const tr of tracksOf(start)) for (const e of tr.elements) if (e.id === id) Object.assign(e, fields);
  let projectText = JSON.stringify(start);
  let selection = [];
  for (const id of (prep && prep.select) || [])
    for (const tr of tracksOf(start)) if (tr.elements.some((e) => e.id === id)) selection.push({ trackId: tr.id, elementId: id });
  let playhead = (prep && prep.playhead) || 0;
  const scene = () => { const p = JSON.parse(projectText); return p.scenes.find((s) => s.id === p.currentSceneId) || p.scenes[0]; };
  const io = {
    invoke: async (cmd, args) => {
      if (cmd === "chat") throw new Error("On-device AI models are not installed yet.");
      return JSON.parse(cliInvoke(cli, cmd, args));
    },
    scene, selection: () => selection, playhead: () => playhead, project: () => JSON.parse(projectText),
    setPlayhead: (t) => { playhead = t; }, select: (refs) => { selection = refs; }, status() {},
    edit: async (kind, command) => {
      if (kind !== "apply") return { ok: false, error: "no history in the road" };
      try {
        const body = '{"args":{"project":' + projectText + ',"command":' + JSON.stringify(command) + "}}";
        const answer = JSON.parse(cliInvoke(cli, "editor_apply_command", body));
        projectText = JSON.stringify(answer.project);
        return { ok: true };
      } catch (e) {
        return { ok: false, error: String(e.message || e) };
      }
    },
    listen: () => () => {},
  };
  const panel = await loadPanel(io);
  await panel.send(text, false);
  await panel.idle();
  const entries = panel.entries();
  const answer = entries.filter((e) => e.from === "assistant").map((e) => e.text).join(" ");
  const plan = panel.lastPlan();
  let steps = [];
  if (plan && plan.steps.length) {
    // Run, as the person's click on Run does: the page's own Run (runEntry) through the test hook.
    const states = await panel.runLast();
    steps = plan.steps.map((s, i) => ({ type: s.type, label: s.label, phase: states[i] ? states[i].phase : "not run",
      text: states[i] ? states[i].text : "" }));
  }
  return { request: text, answer, steps, elements: summary(JSON.parse(projectText)), project: JSON.parse(projectText) };
}

async function main() {
  const cli = path.resolve(argOf("--cli", "build/apps/cli/vornelo-cli"));
  const check = argOf("--check", null);
  if (check) {
    // --shard K/N checks every Nth case from the Kth, so ctest can run the corpus in parts side by side.
    const [shard, shards] = (argOf("--shard", "0/1").match(/^(\d+)\/(\d+)$/) || [0, 0, 1]).slice(1).map(Number);
    const cases = JSON.parse(readFileSync(check, "utf8")).filter((_, i) => i % shards === shard);
    let failed = 0;
    for (const c of cases) {
      const r = await runRequest(cli, c.fixture || "split", c.request, c.prep || null);
      const problems = expectations(r, c.expect || {});
      if (problems.length) {
        failed++;
        console.log("FAIL " + JSON.stringify(c.request) + ": " + problems.join("; ") + "\n  " + JSON.stringify({ answer: r.answer, steps: r.steps, elements: r.elements }));
      } else console.log("ok   " + JSON.stringify(c.request));
    }
    console.log(failed + " of " + cases.length + " failed");
    process.exit(failed ? 1 : 0);
  }
  const kind = argOf("--fixture", "plain");
  const file = argOf("--requests", null);
  if (!file) { console.error("usage: assistant_road.mjs --cli CLI --fixture plain|split --requests FILE.txt [--full]"); process.exit(2); }
  const full = process.argv.includes("--full");
  for (const line of readFileSync(file, "utf8").split("\n")) {
    let text = line.trim();
    if (!text || text.startsWith("#")) continue;
    // A line may start with a prep object (see runRequest) before the request's words.
    let prep = null;
    if (text.startsWith("{")) {
      const end = text.indexOf("} ") + 1;
      prep = JSON.parse(text.slice(0, end));
      text = text.slice(end).trim();
    }
    const r = await runRequest(cli, kind, text, prep);
    if (!full) delete r.project;
    console.log(JSON.stringify(r));
  }
}

// What a case expects: "answer" (a piece of the answer text), "no_answer" (a text the answer must
// not hold), "applied" (every step applied), "no_steps", "steps" (the planned steps' types, in
// order, for steps the road cannot carry out: an export, a job on media the fixture has not),
// "elements": {id: {field: value}} (null: deleted; "*": any value), "count" (how many elements).
// A case's "prep" changes the fixture first (see runRequest).
function expectations(r, expect) {
  const out = [];
  if (expect.answer && !r.answer.includes(expect.answer)) out.push("answer lacks " + JSON.stringify(expect.answer));
  if (expect.no_answer && r.answer.includes(expect.no_answer)) out.push("answer holds " + JSON.stringify(expect.no_answer));
  if (expect.applied && !(r.steps.length && r.steps.every((s) => s.phase === "applied"))) out.push("not every step applied");
  if (expect.no_steps && r.steps.length) out.push("planned steps");
  if (expect.steps && JSON.stringify(r.steps.map((s) => s.type)) !== JSON.stringify(expect.steps))
    out.push("steps " + JSON.stringify(r.steps.map((s) => s.type)) + ", not " + JSON.stringify(expect.steps));
  for (const [id, want] of Object.entries(expect.elements || {})) {
    const e = r.elements.find((x) => x.id === id);
    if (want === null) { if (e) out.push(id + " is still there"); continue; }
    if (!e) { out.push(id + " is gone"); continue; }
    for (const [k, v] of Object.entries(want)) {
      const got = e[k];
      const same = typeof v === "number" && typeof got === "number" ? Math.abs(v - got) < 1e-3
        : JSON.stringify(got) === JSON.stringify(v) || (v === "*" && got !== undefined);
      if (!same) out.push(id + "." + k + " is " + JSON.stringify(got) + ", not " + JSON.stringify(v));
    }
  }
  if (expect.count !== undefined && r.elements.length !== expect.count) out.push(r.elements.length + " elements, not " + expect.count);
  return out;
}

main().catch((e) => { console.error(e && e.stack || e); process.exit(1); });
