// The toolbar's Play against a stand-in page and clock: it moves the playhead with the clock and
// stops where the scene's content ends, a graphic or an effect running past the last clip
// included, as the monitor's play and the export count it.
import assert from "node:assert";
import { mountAudioPreview } from "../ui/audio_preview.js";

const S = 1000000;
let now = 1000;
Object.defineProperty(globalThis, "performance", { value: { now: () => now }, configurable: true, writable: true });
let rafs = [];
global.requestAnimationFrame = (f) => rafs.push(f);
global.self = { AudioContext: undefined };  // no sound device: the play runs on the page's clock
function element() {
  return { style: {}, dataset: {}, classList: { toggle() {}, add() {}, remove() {} }, addEventListener() {},
    replaceChildren() {}, append() {}, setAttribute() {} };
}
global.document = { createElement: element, getElementById: () => null };

async function playUntilStopped(tracks) {
  let playhead = 0, playing = false;
  const api = {
    scene: () => ({ id: "s", tracks }), project: () => null, playhead: () => playhead, setPlayhead: (t) => { playhead = t; },
    fps: () => ({ numerator: 30, denominator: 1 }), on() {}, status() {}, invoke: async () => { throw new Error("no sound"); },
  };
  const toolbar = { insertBefore() {} };
  const ear = mountAudioPreview(api, toolbar);
  ear.onPlay((on) => { playing = on; });
  ear.toggle();
  assert.ok(playing, "the play started");
  for (let i = 0; i < 2000 && playing; i++) {
    now += 20;
    const due = rafs; rafs = [];
    for (const f of due) f();
    await new Promise((r) => setImmediate(r));  // the block asked for is answered
  }
  assert.ok(!playing, "the play stopped by itself");
  return playhead;
}

const clip = (startTime, duration) => ({ id: "e" + startTime, startTime, duration });
for (const [tracks, end, why] of [
  [{ main: { elements: [clip(0, 4 * S)] } }, 4 * S, "a clip alone"],
  [{ main: { elements: [clip(0, 4 * S)] }, graphic: [{ elements: [clip(3 * S, 3 * S)] }] }, 6 * S, "a graphic past the clip"],
  [{ main: { elements: [clip(0, 4 * S)] }, effect: [{ elements: [clip(2 * S, 5 * S)] }] }, 7 * S, "an effect past the clip"],
]) {
  const stopped = await playUntilStopped(tracks);
  assert.ok(stopped >= end && stopped < end + S / 10, why + ": stopped at " + stopped + ", not at " + end);
}
console.log("toolbar play: ok");
