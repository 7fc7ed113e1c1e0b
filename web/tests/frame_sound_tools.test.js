// The audio preview's block handling and the reframe, key colour and sync decisions.
import assert from "node:assert";
import * as f from "../lib/frame_sound_tools.js";

// A block as the back end answers it: header bytes 44 AC 00 00 02 00 00 00, index and time.
const buf = new ArrayBuffer(32 + 2 * 8);
const v = new DataView(buf);
v.setUint32(0, 44100, true); v.setUint32(4, 2, true); v.setUint32(8, 2, true); v.setUint32(12, 1, true);
v.setBigUint64(16, 7n, true); v.setBigInt64(24, -1n, true);
v.setFloat32(32, 0.5, true); v.setFloat32(36, 0.5, true);
const b = f.parseBlock(buf);
assert.deepStrictEqual([b.sampleRate, b.channels, b.frames, b.activeSources, b.frameIndex, b.mediaTimeTicks], [44100, 2, 2, 1, 7, -1]);
assert.strictEqual(b.samples[0], 0.5);
assert.throws(() => f.parseBlock(buf.slice(0, 40)), /answer of 40 bytes for 2 frames/);
assert.throws(() => f.parseBlock(new ArrayBuffer(8)), /short answer/);

// Scrub blocks play at once and in order; a late or older block is dropped.
let c = f.createBlockClock();
assert.strictEqual(c.place(1, 1024, 44100, 10, 0.01), 10.01);
assert.strictEqual(c.place(3, 1024, 44100, 11, 0), 11);
assert.strictEqual(c.place(2, 1024, 44100, 12, 0), null);
// During play, block k goes one block after k - 1; one whose time has passed is dropped.
c = f.createBlockClock();
c.begin(0, 100);
assert.strictEqual(c.place(0, 1024, 44100, 99, 0), 100);
assert.strictEqual(c.place(1, 1024, 44100, 99, 0), 100 + 1024 / 44100);
assert.strictEqual(c.place(3, 1024, 44100, 100.5, 0), null);
assert.deepStrictEqual(c.stats(), { last: 1, played: 2, dropped: 1 });

assert.strictEqual(f.blockTime(1000000, 2), 1000000 + Math.round(2 * 1024 / 44100 * 1e6));
assert.deepStrictEqual(f.sampleTimes({ trimStart: 1000000, duration: 10000000 }, 5), [2, 4, 6, 8, 10]);
assert.strictEqual(f.sourceSeconds({ startTime: 1000000, duration: 5000000, trimStart: 500000 }, 2000000), 1.5);
assert.strictEqual(f.sourceSeconds({ startTime: 0, duration: 5000000, retime: { rate: 2 } }, 1000000), 2);
assert.strictEqual(f.sourceSeconds({ startTime: 1000000, duration: 5000000 }, 0), 0);
assert.deepStrictEqual([1, -0.5, 0, NaN].map(f.offsetText), ["+1.00 s", "\u22120.50 s", "+0.00 s", "?"]);

// Sync: b's sound is 1 s later in its file, so b starts 1 s before a; all move later when a
// start would fall below 0; an asset without an offset stays.
const placed = [
  { assetId: "a", trackId: "t1", element: { id: "ea", startTime: 500000 } },
  { assetId: "b", trackId: "t2", element: { id: "eb", startTime: 3000000 } },
  { assetId: "b", trackId: "t2", element: { id: "eb2", startTime: 5000000 } },
  { assetId: "c", trackId: "t3", element: { id: "ec", startTime: 0 } },
];
assert.deepStrictEqual(f.syncMoves(placed, ["a", "b"], { a: 0, b: 1 }).payload.moves, [
  { sourceTrackId: "t1", targetTrackId: "t1", elementId: "ea", newStartTime: 1000000 },
  { sourceTrackId: "t2", targetTrackId: "t2", elementId: "eb", newStartTime: 0 },
  { sourceTrackId: "t2", targetTrackId: "t2", elementId: "eb2", newStartTime: 2000000 },
]);
assert.deepStrictEqual(f.syncMoves(placed, ["a", "b"], { a: 0, b: -1 }).payload.moves.map((m) => m.newStartTime), [1500000, 3500000]);
assert.strictEqual(f.syncMoves(placed, ["a", "b"], { a: 0, b: -2.5 }), null);
assert.strictEqual(f.syncMoves(placed, ["x", "b"], { b: 1 }), null);
console.log("frame_sound_tools ok");
