// Panel: on-device generation. A row per catalogue model says before the user tries whether it
// can work here (and offers its Download, with the download's progress); an image from a prompt
// (optionally from a reference picture) with a progress indicator and the elapsed time, shown
// and added to the project's media; an animated title card rendered by the media server and
// previewed; text-to-video and image-to-video, which answer that they are coming.
import * as G from "../lib/generation_gates.js";
import * as mediaList from "../lib/media_list.js";
import * as panels from "../lib/panels.js";
import { clipFiles } from "./analysis.js";
import * as dialogs from "../ui/dialogs.js";

const { el } = dialogs;
const text = (e) => (e && e.message) || String(e);

function openSettings() { const b = document.getElementById("settings-btn"); if (b) b.click(); }

// A long run's progress line: an indeterminate bar and the time it has taken so far.
function runLine(id, limitText) {
  const bar = el("progress", { class: "gen-progress", hidden: "" });
  const clock = el("span", { class: "muted small", id: id + "-elapsed" });
  let timer = null, t0 = 0;
  return {
    nodes: [bar, clock],
    start() {
      t0 = performance.now();
      bar.hidden = false;
      const tick = () => { clock.textContent = G.elapsed(performance.now() - t0) + " elapsed" + (limitText ? " (" + limitText + ")" : ""); };
      tick();
      timer = setInterval(tick, 1000);
    },
    stop() { clearInterval(timer); bar.hidden = true; clock.textContent = ""; },
  };
}

// The download rows of the models (shared with the media panel's Upscale action).
const models = { status: null, capability: null, providers: null, views: [] };
async function refreshModels(api) {
  try {
    models.status = await api.invoke("get_local_model_status", {});
    models.capability = await api.invoke("get_image_gen_capability", {});
    models.providers = await api.invoke("get_generative_providers", {});
  } catch (e) {
    models.error = text(e);
  }
  for (const v of models.views) v();
}
function rowOf(id) {
  const r = (models.status || []).find((x) => x.model_id === id);
  return r ? G.modelRow(r, models.capability) : null;
}

// One model's row: its sentence, and Download with its bar when it can be downloaded here.
function modelView(api, id, extra) {
  const box = el("div", { class: "gen-model", "data-model": id, id: "gen-model-" + id });
  const say = el("div", { class: "gen-model-text" });
  const bar = el("progress", { class: "gen-download-progress", max: "100", value: "0", hidden: "" });
  const err = el("div", { class: "error-text gen-model-error" });
  const dl = el("button", { type: "button", class: "gen-download", hidden: "" }, "Download");
  const settings = el("a", { href: "#", class: "settings-link", hidden: "" }, "Open Settings");
  settings.addEventListener("click", (ev) => { ev.preventDefault(); openSettings(); });
  dl.addEventListener("click", async () => {
    dl.disabled = true;
    err.textContent = "";
    bar.hidden = false;
    try {
      await api.invoke("download_local_model", { modelId: id });
      await refreshModels(api);
    } catch (e) {
      err.textContent = text(e);
    } finally {
      dl.disabled = false;
      bar.hidden = true;
    }
  });
  box.append(say, settings, dl, bar, err);
  const draw = () => {
    const r = rowOf(id);
    box.dataset.state = r ? r.state : "unknown";
    say.textContent = r ? r.text : models.error || "Checking\u2026";
    dl.hidden = !(r && r.download);
    settings.hidden = !(r && r.settings);
    if (extra) extra(r);
  };
  models.views.push(draw);
  draw();
  return { box, bar, showDownload() { dl.hidden = false; } };
}

export const generation = { refreshModels, rowOf, modelView, runLine };

panels.register({
  id: "generate", title: "Generate", order: 55,
  mount(host, api) {
    host.classList.add("generate-panel");
    api.listen("local-model-download:progress", ({ payload }) => {
      const bar = host.querySelector('.gen-model[data-model="' + (payload && payload.model_id) + '"] .gen-download-progress');
      if (bar) { bar.hidden = false; bar.value = payload.percent; }
    });

    // Image.
    host.appendChild(el("div", { class: "section-title" }, "Image"));
    const imageModel = modelView(api, "flux_klein_4b");
    const prompt = el("textarea", { id: "gen-prompt", rows: "3", placeholder: "Describe the picture" });
    const width = el("input", { type: "number", id: "gen-width", min: "256", max: "1280", step: "8", value: "768" });
    const height = el("input", { type: "number", id: "gen-height", min: "256", max: "1280", step: "8", value: "768" });
    const ref = el("input", { type: "file", id: "gen-reference", accept: "image/*" });
    const strength = el("input", { type: "range", id: "gen-strength", min: "0", max: "1", step: "0.05", value: "0.4" });
    const go = el("button", { type: "button", id: "gen-image-go" }, "Generate");
    const run = runLine("gen-image", "up to 15 minutes");
    const msg = el("div", { class: "muted", id: "gen-image-message" });
    const result = el("img", { id: "gen-image-result", alt: "", hidden: "" });
    const size = el("div", { class: "row" });
    size.append(el("label", {}, "Width "), width, el("label", {}, " Height "), height);
    const refRow = el("div", { class: "row" });
    refRow.append(el("label", {}, "Reference picture (optional) "), ref, el("label", {}, " Strength "), strength);
    host.append(imageModel.box, prompt, size, refRow, go, ...run.nodes, msg, result);

    go.addEventListener("click", async () => {
      go.disabled = true;
      msg.className = "muted";
      msg.textContent = "Generating\u2026";
      run.start();
      try {
        const args = { prompt: prompt.value, width: Number(width.value) >>> 0, height: Number(height.value) >>> 0 };
        const file = ref.files && ref.files[0];
        if (file) {
          const bytes = new Uint8Array(await file.arrayBuffer());
          let bin = "";
          for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
          args.characterImageBase64 = btoa(bin);
          args.anchorStrength = Number(strength.value);
        }
        const m = await api.invoke("generate_image", args);
        result.src = "data:" + m.content_type + ";base64," + m.data;
        result.hidden = false;
        const name = "generated-" + new Date().toISOString().replace(/[:.]/g, "-") + ".jpg";
        if (mediaList.ready()) {
          await mediaList.importFiles([new File([clipFiles.bytesOf(m)], name, { type: m.content_type })]);
          msg.textContent = "Added " + name + " to the media.";
        } else {
          msg.textContent = "Generated.";
        }
      } catch (e) {
        msg.className = "error-text";
        msg.textContent = text(e);
        if (G.needsModelProgram(text(e))) imageModel.showDownload();
      } finally {
        run.stop();
        go.disabled = false;
      }
    });
    const gateImage = () => {
      const r = rowOf("flux_klein_4b");
      go.disabled = !r || r.state !== "ready";
    };
    models.views.push(gateImage);

    // Music and upscaling: what this device offers.
    host.appendChild(el("div", { class: "section-title" }, "Music and upscaling"));
    host.appendChild(modelView(api, "ace_step_3b").box);
    host.appendChild(modelView(api, "real_esrgan_x4").box);
    host.appendChild(el("div", { class: "muted small" }, "Upscale an image or a video from its row in the Media panel."));

    // Title card.
    host.appendChild(el("div", { class: "section-title" }, "Title card"));
    const preset = el("select", { id: "card-preset" });
    for (const [v, l] of [["title", "Title"], ["lower_third", "Lower third"], ["caption", "Caption"]]) preset.appendChild(el("option", { value: v }, l));
    const exit = el("select", { id: "card-exit" });
    for (const [v, l] of [["fade_out", "Fade out"], ["cut", "Cut"], ["none", "None"]]) exit.appendChild(el("option", { value: v }, l));
    const line1 = el("input", { type: "text", id: "card-text-1", placeholder: "Title text" });
    const colour1 = el("input", { type: "text", id: "card-colour-1", value: "#ffffff", size: "8" });
    const line2 = el("input", { type: "text", id: "card-text-2", placeholder: "Second line (optional)" });
    const colour2 = el("input", { type: "text", id: "card-colour-2", value: "#dddddd", size: "8" });
    const bg = el("input", { type: "text", id: "card-background", value: "#202840", size: "8" });
    const cw = el("input", { type: "number", id: "card-width", value: "1280", step: "2" });
    const ch = el("input", { type: "number", id: "card-height", value: "720", step: "2" });
    const dur = el("input", { type: "number", id: "card-duration", value: "3", step: "0.1" });
    const fps = el("input", { type: "number", id: "card-fps", value: "24" });
    const render = el("button", { type: "button", id: "card-render" }, "Render");
    const addCard = el("button", { type: "button", id: "card-add", disabled: "" }, "Add to media");
    const cardRun = runLine("card", "");
    const cardMsg = el("div", { class: "muted", id: "card-message" });
    const preview = el("video", { id: "card-preview", controls: "", loop: "", muted: "", hidden: "" });
    const rows = [[el("label", {}, "Preset "), preset, el("label", {}, " Exit "), exit],
      [line1, el("label", {}, " Colour "), colour1], [line2, el("label", {}, " Colour "), colour2],
      [el("label", {}, "Background "), bg, el("label", {}, " Size "), cw, el("label", {}, "\u00d7"), ch],
      [el("label", {}, "Duration (s) "), dur, el("label", {}, " Frame rate "), fps]];
    for (const r of rows) { const d = el("div", { class: "row" }); d.append(...r); host.appendChild(d); }
    host.append(render, addCard, ...cardRun.nodes, cardMsg, preview);
    let lastCard = null;
    render.addEventListener("click", async () => {
      const layers = [];
      const y2 = preset.value === "title" ? 0.62 : 0.94;
      if (line1.value) layers.push({ type: "text", text: line1.value, color: colour1.value });
      if (line2.value) layers.push({ type: "text", text: line2.value, color: colour2.value, y: y2, fontSize: Math.max(8, Math.round(Number(ch.value) / 20)) });
      const args = { preset: preset.value, width: Number(cw.value), height: Number(ch.value), durationSeconds: Number(dur.value),
        fps: Number(fps.value), backgroundColor: bg.value.trim(), sceneExit: exit.value, layers };
      const fault = G.checkCard(args);
      if (fault) { cardMsg.className = "error-text"; cardMsg.textContent = fault; return; }
      render.disabled = true;
      cardMsg.className = "muted";
      cardMsg.textContent = "Rendering\u2026";
      cardRun.start();
      try {
        const m = await api.invoke("generate_canvas_animate", args);
        lastCard = m;
        if (preview.src.startsWith("blob:")) URL.revokeObjectURL(preview.src);
        preview.src = URL.createObjectURL(new Blob([clipFiles.bytesOf(m)], { type: m.content_type }));
        preview.hidden = false;
        preview.play().catch(() => {});
        addCard.disabled = false;
        cardMsg.textContent = "Rendered " + args.width + "\u00d7" + args.height + ", " + args.durationSeconds + " s.";
      } catch (e) {
        cardMsg.className = "error-text";
        cardMsg.textContent = text(e);
      } finally {
        cardRun.stop();
        render.disabled = false;
      }
    });
    addCard.addEventListener("click", async () => {
      if (!lastCard || !mediaList.ready()) return;
      const name = "title-card-" + new Date().toISOString().replace(/[:.]/g, "-") + ".mp4";
      await mediaList.importFiles([new File([clipFiles.bytesOf(lastCard)], name, { type: "video/mp4" })]);
      cardMsg.textContent = "Added " + name + " to the media.";
    });

    // Video: announced, not provided yet; the buttons show the back end's answer.
    host.appendChild(el("div", { class: "section-title" }, "Video"));
    const soon = el("div", { class: "muted", id: "gen-video-message" });
    const t2v = el("button", { type: "button", id: "gen-t2v" }, "Text to video");
    const i2v = el("button", { type: "button", id: "gen-i2v" }, "Image to video");
    const ask = (cmd, args) => api.invoke(cmd, args).then(() => { soon.textContent = ""; }, (e) => { soon.textContent = text(e); });
    t2v.addEventListener("click", () => ask("generate_t2v_production", { prompt: prompt.value, durationSeconds: 5 }));
    i2v.addEventListener("click", () => ask("generate_i2v_production", { prompt: prompt.value, imageBase64: "", durationSeconds: 5 }));
    host.append(t2v, i2v, soon);

    refreshModels(api);
    // The rows follow the settings and the model folders: asked again whenever the panel is shown.
    const tab = document.querySelector('button[data-panel="generate"]');
    if (tab) tab.addEventListener("click", () => refreshModels(api));
  },
});
