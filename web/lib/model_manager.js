// The model manager's wording: the set-up phases in words, catalogue labels and sizes, and what
// a catalogue row shows for a status row.
const PHASES = {
  base_models: "Downloading the text model\u2026",
  python_deps: "Installing Python parts\u2026",
  adapters: "Installing adapters\u2026",
  complete: "Done",
};
const UNPACKING = "Unpacking\u2026";
const LABELS = { flux_klein_4b: "Image generation", ace_step_3b: "Music generation", real_esrgan_x4: "Upscaling" };

function phaseText(name) { return PHASES[name] || name; }
function label(id) { return LABELS[id] || id; }
// 4400 -> "4.4 GB", 70 -> "0.1 GB" (1000 MB to the GB, one decimal).
function sizeText(mb) { return (Math.round(mb / 100) / 10).toFixed(1) + " GB"; }

// What a catalogue row shows: its texts and whether it offers Download and Delete.
function rowView(row) {
  const offered = !!row.supported;
  return {
    label: label(row.model_id),
    size: sizeText(row.download_size_mb),
    state: row.installed ? "Installed" : "Not installed",
    requirement: row.requirement_label,
    note: offered ? "" : "Needs " + row.requirement_label + " \u2014 not offered on this device",
    canDownload: offered,
    canDelete: !!row.installed,
  };
}

function downloadingText(percent) { return "Downloading\u2026 " + percent + " %"; }

export { phaseText, label, sizeText, rowView, downloadingText, UNPACKING };
