// The search panel's lower part: speech from text with the engine chosen in Settings, and a
// voice clone that is sent only once the speaker's consent is ticked.
import * as numberLimits from "../lib/number_limits.js";
import { el } from "../ui/dialogs.js";
import { addToMedia, b64ToBytes, show } from "./search_shared.js";

const text = (e) => (e && e.message) || String(e);
// No page signs in to the music service: its jobs go without a token.
const token = () => "";

function speechSections(host, api) {
  const engine = el("span", { class: "muted small", id: "speech-engine" });
  const speechText = el("textarea", { id: "speech-text", rows: "2", cols: "40", placeholder: "Text to speak" });
  const voice = el("input", { type: "text", id: "speech-voice", placeholder: "Voice (nova, echo…)", size: "16" });
  const speechLength = numberLimits.LIMITS.optionalSeconds;
  const duration = el("input", { type: "number", id: "speech-duration", min: "0", max: String(speechLength.max), step: "0.5", value: "5" });
  const speak = el("button", { type: "button", id: "speech-go" }, "Generate speech");
  const player = el("audio", { id: "speech-player", controls: "" });
  const speechOut = el("div", { class: "muted small", id: "speech-message" });
  async function showEngine() {
    try {
      const s = await api.invoke("get_local_inference_settings", {});
      engine.textContent = "Engine: " + ((s.default_tts_provider || "").trim() || "local") + " (Settings)";
    } catch (e) { engine.textContent = ""; }
  }
  speak.addEventListener("click", async () => {
    const length = numberLimits.check("Duration", duration.value, speechLength);
    if (length.error) { show(speechOut, length.error, true); return; }
    speak.disabled = true;
    show(speechOut, "Generating\u2026", false);
    try {
      const m = await api.invoke("generate_tts", { text: speechText.value, voiceInstruction: voice.value,
        durationSeconds: length.value });
      player.src = "data:" + m.content_type + ";base64," + m.data;
      const ext = m.content_type === "audio/wav" ? "wav" : "mp3";
      const path = await api.invoke("write_temp_media", { bytes: Array.from(b64ToBytes(m.data)), ext });
      speechOut.textContent = await addToMedia(api, path, "speech." + ext);
    } catch (e) {
      show(speechOut, text(e), true);
    } finally {
      speak.disabled = false;
    }
  });
  const speechRow = el("div", { class: "row" });
  speechRow.append(voice, duration, speak);
  host.append(el("div", { class: "section-title" }, "Speech"), engine, speechText, speechRow, player, speechOut);
  showEngine();

  // Voice clone: consent is unticked by default and the call goes out only when it is ticked.
  const sample = el("input", { type: "text", id: "clone-sample", placeholder: "https://…/sample.wav", size: "30" });
  const title = el("input", { type: "text", id: "clone-title", placeholder: "Voice name", size: "16" });
  const consent = el("input", { type: "checkbox", id: "clone-consent" });
  const consentLabel = el("label", { class: "small" });
  consentLabel.append(consent, document.createTextNode(" The speaker has agreed to have this voice cloned"));
  const clone = el("button", { type: "button", id: "clone-go" }, "Clone voice");
  const cloneOut = el("div", { class: "muted small", id: "clone-message" });
  clone.addEventListener("click", async () => {
    if (!sample.value.trim() || !title.value.trim()) { show(cloneOut, "Give a sample address and a title.", true); return; }
    if (consent.checked !== true) { show(cloneOut, "Tick the consent box once the speaker has agreed.", true); return; }
    try {
      const r = await api.invoke("generative_dispatch_job", { jobType: "clone_voice", params: {
        token: token(), init_audio_url: sample.value.trim(), title: title.value.trim(), consent: true } });
      show(cloneOut, "Voice " + r.data.title + " ready: " + r.data.voice_id, false);
    } catch (e) {
      show(cloneOut, text(e), true);
    }
  });
  const cloneRow = el("div", { class: "row" });
  cloneRow.append(sample, title, clone);
  host.append(el("div", { class: "section-title" }, "Clone voice"), cloneRow, consentLabel, cloneOut);
}

export { speechSections, token };
