// What the Generate panel and the Upscale action say before the user tries: one row per on-device
// model from the back end's status answers, the checks of the title card's fields (the media
// server's own ranges, so the field is named before anything is sent), and the elapsed-time
// text of a long run. Pure (node-tested).
const LABEL = { flux_klein_4b: "Image generation", ace_step_3b: "Music generation", real_esrgan_x4: "Upscaling" };
const TURNED_OFF = "On-device image generation is turned off in Settings. Turn it back on to generate images \u2014 " +
  "image generation runs on your device only, there is no cloud fallback.";
const DEVICE_RAM_MB = 8000;

// A size in GB as the back end writes it: one decimal.
function gb(mb) { return (mb / 1000).toFixed(1); }

// A row of get_local_model_status, with the image capability for the image model:
// { state: "ready" | "download" | "unsupported" | "off", text, download }.
function modelRow(row, capability) {
  const label = LABEL[row.model_id] || row.model_id;
  if (!row.supported) {
    return { id: row.model_id, label, state: "unsupported", download: false,
      text: label + " needs " + row.requirement_label + ". This device doesn't meet that, so it isn't offered here." };
  }
  if (!row.installed) {
    return { id: row.model_id, label, state: "download", download: true,
      text: label + " isn't installed yet. Download the model (" + gb(row.download_size_mb) +
        " GB) to use this \u2014 it runs on your device, with no credits." };
  }
  if (row.model_id === "flux_klein_4b" && capability && !capability.local_available) {
    return { id: row.model_id, label, state: "off", download: false, settings: true, text: TURNED_OFF };
  }
  return { id: row.model_id, label, state: "ready", download: false, text: label + " is ready on this device." };
}

function rows(status, capability) { return (status || []).map((r) => modelRow(r, capability)); }

// A 503 from the image endpoints means the model's own program is missing: the answer is shown
// with the model's Download row.
function needsModelProgram(errorText) { return /\(503 Service Unavailable\)/.test(String(errorText || "")); }

function elapsed(ms) {
  const s = Math.floor(ms / 1000);
  return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0");
}

const COLOUR = /^(#[0-9A-Fa-f]{3}|#[0-9A-Fa-f]{6}|[A-Za-z]{3,24})$/;
// The title card's fields, as the media server checks them; the first fault names its field.
function checkCard(c) {
  const int = (v) => Number.isInteger(v);
  if (!int(c.width) || c.width < 16 || c.width > 3840 || c.width % 2) return "Width must be an even number from 16 to 3840.";
  if (!int(c.height) || c.height < 16 || c.height > 3840 || c.height % 2) return "Height must be an even number from 16 to 3840.";
  if (!(c.durationSeconds >= 0.1 && c.durationSeconds <= 60)) return "Duration must be from 0.1 to 60 seconds.";
  if (!int(c.fps) || c.fps < 1 || c.fps > 60) return "Frame rate must be from 1 to 60.";
  if (!COLOUR.test(c.backgroundColor || "")) return "Background colour must be #rgb, #rrggbb or a colour name.";
  for (let i = 0; i < (c.layers || []).length; i++) {
    const l = c.layers[i];
    if (l.color !== undefined && !COLOUR.test(l.color)) return "Text " + (i + 1) + " colour must be #rgb, #rrggbb or a colour name.";
    if (l.end !== undefined && l.start !== undefined && l.end < l.start) return "Text " + (i + 1) + " must end after it starts.";
  }
  return null;
}

// The scales offered for a media kind: images 2x to 4x, videos 2x only (the device's caps).
function upscaleChoices(kind) { return kind === "video" ? [2] : kind === "image" ? [2, 3, 4] : []; }

export { modelRow, rows, needsModelProgram, elapsed, checkCard, upscaleChoices, TURNED_OFF, DEVICE_RAM_MB };
