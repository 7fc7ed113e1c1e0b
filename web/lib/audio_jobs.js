// The audio jobs the panel shows: a row per running job, matched to its back-end id by the
// job's first progress event (the command's answer only comes at the end), its latest log line,
// how it ended; and the arguments the voice changer and the stem mix send. Pure (node-tested).
const KIND_OF = { separate: "separate_stems", isolate: "separate_stems", mix: "set_stem_mix", voice: "apply_voice_changer" };
const LABEL = { separate: "Separate stems", isolate: "Isolate voice", mix: "Stem mix", voice: "Voice changer" };
const INSTALL_NOTE = "Install the demucs Python package and its model weights into the sidecar environment " +
  "(libs/local-ai/python/.venv) to separate stems.";
const PRESETS = ["deep", "monster", "chipmunk", "helium", "robot", "phone", "telephone"];

function create() {
  let next = 1;
  const rows = [];
  return {
    rows: () => rows.slice(),
    // A job the panel starts; answers its row.
    start(action, name) {
      const row = { key: next++, action, kind: KIND_OF[action], label: LABEL[action], name, jobId: null,
                    log: "", state: "running", error: "" };
      rows.push(row);
      return row;
    },
    // An "audio_ml:progress" payload: the oldest running row of its kind without an id takes it.
    progress(p) {
      let row = rows.find((r) => r.jobId === p.jobId);
      if (!row) row = rows.find((r) => r.state === "running" && !r.jobId && r.kind === p.kind);
      if (!row) return null;
      row.jobId = p.jobId;
      if (typeof p.log === "string") row.log = p.log;
      else if (p.kind === "set_stem_mix") row.log = "Mixing\u2026";
      return row;
    },
    // The command's own answer ends the row.
    finish(row, error) {
      if (!error) {
        row.state = "done";
      } else if (error === "cancelled") {
        row.state = "cancelled";
      } else {
        row.state = "failed";
        row.error = error;
        if (/model not installed/.test(error)) row.error += "\n" + INSTALL_NOTE;
      }
      return row;
    },
    clearEnded() {
      for (let i = rows.length - 1; i >= 0; i--) if (rows[i].state !== "running") rows.splice(i, 1);
    },
  };
}

// Separations and mixes can be cancelled once their id is known; the voice changer sends no
// progress, so its id never reaches the page.
function cancellable(row) { return row.state === "running" && !!row.jobId && row.kind !== "apply_voice_changer"; }

function statusText(row) {
  if (row.state === "running") return row.log || "Starting\u2026";
  if (row.state === "cancelled") return "Cancelled";
  if (row.state === "done") return "Done";
  return row.error;
}

// The voice changer's request from the dialog: a preset, or custom values.
function voiceRequest(form) {
  if (form.preset && form.preset !== "custom") return { preset: form.preset };
  return { pitchSemitones: Number(form.pitch) || 0, tone: Number(form.tone) || 0, formant: form.keepFormants ? 1 : 0 };
}

// Stem names in mix order first, then any others by name.
function stemOrder(stems) {
  const canon = ["vocals", "drums", "bass", "other"];
  const names = Object.keys(stems || {});
  return canon.filter((n) => names.includes(n)).concat(names.filter((n) => !canon.includes(n)).sort());
}

function mixArgs(stemsDir, gains) {
  const g = {};
  for (const [k, v] of Object.entries(gains)) g[k] = Math.max(0, Math.min(2, Number(v)));
  return { stemsDir, gains: g };
}

function baseName(p) { return String(p).split("/").pop(); }

export { create, cancellable, statusText, voiceRequest, stemOrder, mixArgs, baseName, PRESETS, INSTALL_NOTE };
