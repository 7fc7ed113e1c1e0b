// The media library's Upscale action: the model's row (why it cannot work here, with its
// Download), the scales the device offers for the asset's kind, and the run's progress; the
// larger copy is imported as an asset of its own.
import * as generationGates from "../lib/generation_gates.js";
import { generation } from "./generate.js";
import { el } from "../ui/dialogs.js";
import { userText } from "../ui/user_text.js";

// `entries()` are the library's assets; `importPath(path, type)` adds a file on the disk.
function mediaUpscale(api, entries, importPath) {
  const box = el("div", { class: "subsection", id: "media-upscale-box", hidden: "" });
  const scale = el("select", { id: "media-upscale-scale" });
  const go = el("button", { type: "button", id: "media-upscale-go" }, "Upscale");
  const msg = el("div", { class: "muted", id: "media-upscale-message" });
  let run = null;

  // The box for the asset `e`, its parts made the first time.
  function open(e) {
    const gen = generation;
    if (!run) {
      run = gen.runLine("media-upscale", "");
      const model = gen.modelView(api, "real_esrgan_x4", (r) => { go.disabled = !r || r.state !== "ready"; });
      box.append(model.box, el("label", {}, "Scale "), scale, go, ...run.nodes, msg);
      go.addEventListener("click", () => upscale());
    }
    scale.textContent = "";
    for (const n of generationGates.upscaleChoices(e.type)) scale.appendChild(el("option", { value: String(n) }, n + "\u00d7"));
    box.dataset.assetId = e.id;
    msg.className = "muted";
    msg.textContent = e.name;
    box.hidden = false;
    gen.refreshModels(api);
  }

  async function upscale() {
    const e = entries().find((x) => x.id === box.dataset.assetId);
    if (!e) return;
    go.disabled = true;
    msg.className = "muted";
    msg.textContent = "Upscaling " + e.name + "\u2026";
    run.start();
    try {
      const out = await api.invoke("upscale_local", { inputPath: e.localPath, scale: Number(scale.value), kind: e.type });
      await importPath(out, e.mimeType);
      msg.textContent = "Added " + out.split("/").pop() + " to the media.";
    } catch (err) {
      msg.className = "error-text";
      msg.textContent = userText(err);
    } finally {
      run.stop();
      go.disabled = false;
    }
  }

  return { box, open };
}

export { mediaUpscale };
