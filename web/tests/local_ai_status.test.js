// The on-device AI status line: each state of the server and its model gives its sentence.
import assert from "node:assert";
import * as s from "../lib/local_ai_status.js";

const installed = { models_installed: true, ready: false, text_model_loaded: false, running: true };
const cases = [
  [{ models_installed: false }, { status: "offline" }, "Local AI: text model not installed \u2014 Set up on-device AI"],
  [installed, { status: "engine-missing" },
    "Local AI: language engine not installed \u2014 install llama.cpp (llama-server) to chat on this computer"],
  [installed, { status: "loading" }, "Local AI: starting\u2026"],
  [Object.assign({}, installed, { running: false }), { status: "offline" }, "Local AI: starting\u2026"],
  [installed, { status: "engine-failed" }, "Local AI: unavailable (the language model failed to start)"],
  [installed, { error: "error decoding response body" }, "Local AI: unavailable (error decoding response body)"],
  // Ready only with the model loaded: a running server that says "ok" but has no model is not.
  [installed, { status: "ok" }, "Local AI: starting\u2026"],
  [Object.assign({}, installed, { ready: true, text_model_loaded: true }), { status: "ok" }, "Local AI: ready"],
  [null, null, "Local AI: unavailable (no status from the back end)"],
];
for (const [status, health, want] of cases) assert.strictEqual(s.line(status, health), want);
assert.strictEqual(s.nextPollMs(s.STARTING), 2000);
assert.strictEqual(s.nextPollMs("Local AI: ready"), 30000);
console.log("local ai status ok");
