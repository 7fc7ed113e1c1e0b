// The model manager's wording: phases in words, sizes, and what each catalogue row offers.
import assert from "node:assert";
import * as m from "../lib/model_manager.js";

assert.deepStrictEqual(["base_models", "python_deps", "adapters", "complete"].map(m.phaseText),
  ["Downloading the text model\u2026", "Installing Python parts\u2026", "Installing adapters\u2026", "Done"]);
assert.deepStrictEqual([4400, 3100, 70].map(m.sizeText), ["4.4 GB", "3.1 GB", "0.1 GB"]);

const music = m.rowView({ model_id: "ace_step_3b", installed: true, download_size_mb: 3100, supported: false,
  requirement_label: "16 GB memory" });
assert.strictEqual(music.note, "Needs 16 GB memory \u2014 not offered on this device");
assert.strictEqual(music.canDownload, false);
assert.strictEqual(music.canDelete, true);  // installed by hand: it can still be removed
assert.strictEqual(music.label, "Music generation");

const image = m.rowView({ model_id: "flux_klein_4b", installed: false, download_size_mb: 4400, supported: true,
  requirement_label: "8 GB memory" });
assert.deepStrictEqual(image, { label: "Image generation", size: "4.4 GB", state: "Not installed",
  requirement: "8 GB memory", note: "", canDownload: true, canDelete: false });
assert.strictEqual(m.downloadingText(35), "Downloading\u2026 35 %");
