// The monitor's play against a stand-in back end whose frames are answered when the test says,
// on a clock the test moves: two frames are asked for at a time, drawn in the order asked, and the
// playhead moves only when a frame is on the canvas, to that frame's time; frames are asked for
// ahead of the clock by how long they took; once paused, a frame still on its way is not drawn
// and the monitor is settled only after it has come back. While the toolbar's play moves the
// playhead, the monitor asks ahead on that play's clock in the same way.
import assert from "node:assert";
import * as M from "../lib/timeline_math.js";
import { mountFramePreview } from "../ui/frame_preview.js";
import { players } from "../ui/players.js";

let now = 1000;
Object.defineProperty(globalThis, "performance", { value: { now: () => now }, configurable: true, writable: true });
let rafs = [];
global.requestAnimationFrame = (f) => rafs.push(f);
function tick(ms) {
  now += ms;
  const due = rafs; rafs = [];
  for (const f of due) f();
}

// Just enough of a page for the monitor: elements, a 2-d context that counts what it is given.
const puts = [];
function element(tag) {
  const listeners = {};
  const n = {
    tagName: tag, children: [], style: {}, dataset: {}, clientWidth: 0, clientHeight: 0, width: 0, height: 0,
    classList: { add() {}, remove() {}, toggle() {} },
    append(...c) { n.children.push(...c); },
    replaceChildren(...c) { n.children = c; },
    setAttribute() {},
    remove() {},
    addEventListener(type, f) { (listeners[type] = listeners[type] || []).push(f); },
    click() { for (const f of listeners.click || []) f({}); },
    getContext: () => ({ fillRect() {}, putImageData(image) { puts.push(image.data[0]); } }),
  };
  if (tag === "canvas") { n.clientWidth = 64; n.clientHeight = 36; }
  return n;
}
global.document = { createElement: element, activeElement: null };
global.localStorage = { getItem: () => null, setItem() {} };
global.ImageData = class { constructor(data, w, h) { this.data = data; this.width = w; this.height = h; } };
global.self = { devicePixelRatio: 1 };

// A 64 x 36 frame whose first byte names it.
function frame(mark) {
  const b = new ArrayBuffer(8 + 64 * 36 * 4), v = new DataView(b);
  v.setUint32(0, 64, true); v.setUint32(4, 36, true);
  new Uint8Array(b)[8] = mark;
  return b;
}

const asked = [];  // { t, answer(mark) }
let playhead = 0;
const moves = [];
const handlers = {};
const project = { metadata: { id: "p" }, settings: { canvasSize: { width: 1920, height: 1080 }, fps: { numerator: 30, denominator: 1 } },
  scenes: [{ id: "s", tracks: { main: { elements: [{ startTime: 0, duration: 20000000 }] }, overlay: [] } }], currentSceneId: "s" };
const api = {
  project: () => project, scene: () => project.scenes[0], fps: () => project.settings.fps, uuid: () => "u",
  playhead: () => playhead,
  setPlayhead(t) { playhead = t; moves.push(t); for (const f of handlers.playhead || []) f(); },
  on(name, f) { (handlers[name] = handlers[name] || []).push(f); },
  invoke(name, args) {
    if (name === "render_init") return Promise.resolve(null);
    // The monitor asks for the time the export draws a frame at: the frame's start.
    const t = args.args.mediaTimeTicks, fps = project.settings.fps;
    assert.strictEqual(t, M.exportFrameTime(t, fps), t + " is not a frame's start");
    return new Promise((resolve) => asked.push({ t, answer: (mark) => resolve(frame(mark)) }));
  },
};
const settle = () => new Promise((r) => setImmediate(r));
const FRAME = 1e6 / 30;

(async () => {
  const host = element("div");
  const preview = mountFramePreview(api, host);
  await settle();
  assert.deepStrictEqual(asked.map((a) => a.t), [0], "the paused frame at the playhead");
  asked.shift().answer(1);
  await settle();
  assert.deepStrictEqual(puts, [1]);

  preview.start();
  // The clock is a frame in: that frame is asked for, and the next, which the clock reaches
  // within a frame; two are on their way, so no third however far the clock goes.
  tick(40);
  assert.deepStrictEqual(asked.map((a) => a.t), [Math.ceil(FRAME), Math.ceil(2 * FRAME)]);
  tick(34);
  tick(34);
  assert.deepStrictEqual(asked.map((a) => a.t), [Math.ceil(FRAME), Math.ceil(2 * FRAME)]);
  assert.deepStrictEqual(moves, [], "the playhead waits for a frame on the canvas");

  // The second comes back first: it waits for the first, then both are drawn in turn.
  const [first, second] = asked.splice(0, 2);
  second.answer(3);
  await settle();
  assert.deepStrictEqual(puts, [1]);
  first.answer(2);
  await settle();
  assert.deepStrictEqual(puts, [1, 2, 3]);
  assert.deepStrictEqual(moves, [first.t, second.t], "the playhead is where each drawn frame is");
  assert.strictEqual(preview.state().time, second.t);

  // The frames took about 70 ms from asking to drawing: the next is the frame the clock shows
  // that much later, not the one it shows now.
  assert.strictEqual(asked.length, 2, "both places are asked for again as soon as the frames are drawn");
  const clockNow = M.playTime(0, now - 1000, project.settings.fps);
  assert.ok(asked[0].t > clockNow, asked[0].t + " is not ahead of the clock at " + clockNow);
  assert.ok(asked[0].t <= M.playTime(0, now - 1000 + 250, project.settings.fps));
  assert.strictEqual(asked[1].t, M.stepFrames(asked[0].t, 1, project.settings.fps), "the next frame after it");

  // Paused with both on their way: neither is drawn, and the monitor settles once both are back.
  preview.stop();
  let settled = false;
  preview.drawn().then(() => { settled = true; });
  const late = asked.splice(0, 2);
  late[0].answer(4);
  await settle();
  assert.strictEqual(settled, false, "settled with a frame still on its way");
  late[1].answer(5);
  await settle();
  assert.strictEqual(settled, true);
  assert.deepStrictEqual(puts, [1, 2, 3]);
  assert.deepStrictEqual(moves, [first.t, second.t], "a frame answered after the pause moves nothing");
  assert.strictEqual(asked.length, 0, "nothing more is asked for once paused at a drawn frame");

  // The toolbar's play moves the playhead on its own clock: the monitor asks for frames ahead on
  // that clock, two at a time, and leaves the playhead to it.
  let toolbar = { t0: playhead, wall0: now };
  const toolbarListeners = [];
  players.audioPreview = { playing: () => !!toolbar, playClock: () => toolbar, onPlay: (f) => toolbarListeners.push(f) };
  moves.length = 0;
  const shownBefore = puts.length;
  const move = () => api.setPlayhead(M.playTime(toolbar.t0, now - toolbar.wall0, project.settings.fps));
  tick(34); move();
  assert.strictEqual(asked.length, 2, "two frames ahead on the toolbar's clock: " + JSON.stringify(asked.map((a) => a.t)));
  assert.ok(asked[0].t > second.t && asked[1].t > asked[0].t);
  tick(34); move();
  assert.strictEqual(asked.length, 2, "no third while two are on their way");
  const followed = asked.splice(0, 2);
  followed[0].answer(6);
  followed[1].answer(7);
  await settle();
  assert.deepStrictEqual(puts.slice(shownBefore), [6, 7]);
  assert.strictEqual(moves.length, 2, "only the toolbar's play moved the playhead");
  // Stopped with a frame on its way: that one is not drawn, and the frame at the playhead where
  // the play stopped is asked for as when paused.
  tick(34); move();
  const onItsWay = asked.splice(0, asked.length);
  assert.ok(onItsWay.length > 0 && onItsWay.every((a) => a.t > playhead), "asked ahead of the playhead");
  toolbar = null;
  for (const f of toolbarListeners) f(false);
  for (const a of onItsWay) a.answer(8);
  await settle();
  assert.deepStrictEqual(asked.map((a) => a.t), [playhead]);
  asked.shift().answer(9);
  await settle();
  assert.deepStrictEqual(puts.slice(shownBefore), [6, 7, 9]);
  console.log("preview play: ok");
})().catch((e) => { console.error(e); process.exit(1); });
