// Panel: search. Stock photos and videos (with the user's keys), large web images and music
// (with the sign-in token) as a grid of hits; Download saves one into the program's private
// media folder and adds it to the project's media. Below, speech from text with the engine
// chosen in Settings, and a voice clone that is sent only once the speaker's consent is ticked.
import * as mediaList from "../lib/media_list.js";
import * as numberLimits from "../lib/number_limits.js";
import * as panels from "../lib/panels.js";
import { el } from "../ui/dialogs.js";

const text = (e) => (e && e.message) || String(e);
const needsSettings = (t) => /not configured|sign-in|Settings/.test(t);

function b64ToBytes(b64) {
  const bin = atob(b64);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}
function seconds(d) { return d == null ? "" : (Math.round(d * 10) / 10) + " s"; }

panels.register({
  id: "search", title: "Search", order: 60,
  mount(host, api) {
    host.classList.add("search-panel");
    const message = el("div", { class: "muted", id: "search-message" });
    const grid = el("div", { class: "hit-grid", id: "search-results" });

    // An error text, with a way to Settings when a key or the sign-in is missing.
    function show(target, t, isError) {
      target.textContent = t;
      target.classList.toggle("error-text", !!isError);
      if (isError && needsSettings(t)) {
        const link = el("a", { href: "#", class: "settings-link" }, " Open Settings");
        link.addEventListener("click", (ev) => { ev.preventDefault(); const b = document.getElementById("settings-btn"); if (b) b.click(); });
        target.appendChild(link);
      }
    }

    // Adds a file of the private folder to the project's media, or shows where it is.
    async function addToMedia(path, name) {
      if (!mediaList.ready()) return "Saved to " + path;
      const m = await api.invoke("read_temp_media", { path });
      const file = new File([b64ToBytes(m.data)], name, { type: m.content_type });
      await mediaList.importFiles([file]);
      return "Added " + name + " to the media.";
    }

    function card(hit) {
      const c = el("div", { class: "hit", "data-url": hit.url });
      const thumb = hit.media_type === "audio"
        ? el("div", { class: "hit-audio" }, "\u266b " + (hit.name || ""))
        : el("img", { class: "hit-thumb", alt: "", src: hit.thumbnail_url || hit.url });
      const facts = [hit.width && hit.height ? hit.width + "\u00d7" + hit.height : "", hit.source, seconds(hit.duration)]
        .filter(Boolean).join(" \u00b7 ");
      const bar = el("progress", { class: "hit-progress", hidden: "" });
      const outcome = el("div", { class: "muted small hit-outcome" });
      const dl = el("button", { type: "button", class: "hit-download" }, "Download");
      dl.addEventListener("click", async () => {
        dl.disabled = true;
        bar.hidden = false;  // no length is known ahead: the bar runs until the file is saved
        outcome.textContent = "Downloading\u2026";
        try {
          const path = await api.invoke("download_media", { url: hit.url });
          outcome.textContent = await addToMedia(path, path.split("/").pop());
        } catch (e) {
          show(outcome, text(e), true);
        } finally {
          bar.hidden = true;
          dl.disabled = false;
        }
      });
      c.append(thumb, el("div", { class: "small hit-facts" }, facts), bar, dl, outcome);
      return c;
    }

    async function run(cmd, args) {
      grid.textContent = "";
      show(message, "Searching\u2026", false);
      try {
        const r = await api.invoke(cmd, args);
        const hits = cmd === "generative_dispatch_job" ? r.data.tracks : r;
        hits.forEach((h) => grid.appendChild(card(h)));
        show(message, hits.length ? hits.length + " found." : "Nothing found.", false);
      } catch (e) {
        show(message, text(e), true);
      }
    }

    // The three tabs.
    const tabs = el("div", { class: "row search-tabs" });
    const forms = {};
    const query = (id, ph) => el("input", { type: "text", id, placeholder: ph, size: "28" });

    const stockQ = query("stock-query", "Search stock media");
    const service = el("select", { id: "stock-service" });
    for (const s of ["pexels", "pixabay", "unsplash"]) service.appendChild(el("option", { value: s }, s[0].toUpperCase() + s.slice(1)));
    const kind = el("select", { id: "stock-kind" });
    kind.append(el("option", { value: "photo" }, "Photos"), el("option", { value: "video" }, "Videos"));
    const stockCount = el("input", { type: "number", id: "stock-count", min: "1", max: "80", value: "12" });
    const stockGo = el("button", { type: "button", id: "stock-search" }, "Search");
    stockGo.addEventListener("click", () => {
      const count = numberLimits.check("Count", stockCount.value, { min: 1, max: 80, whole: true });
      if (count.error) { show(message, count.error, true); return; }
      run("fetch_media", { source: service.value, query: stockQ.value.trim(), count: count.value, mediaType: kind.value });
    });
    forms.stock = el("div", { class: "row" });
    forms.stock.append(service, stockQ, kind, stockCount, stockGo);

    const webQ = query("web-query", "Search large web images");
    const webGo = el("button", { type: "button", id: "web-search" }, "Search");
    webGo.addEventListener("click", () => run("ddg_search", { query: webQ.value.trim(), count: 20 }));
    forms.web = el("div", { class: "row" });
    forms.web.append(webQ, webGo);

    const musicQ = query("music-query", "Search music");
    const musicGo = el("button", { type: "button", id: "music-search" }, "Search");
    // No page signs in to the music service: the search goes without a token.
    const token = () => "";
    musicGo.addEventListener("click", () => run("generative_dispatch_job", {
      jobType: "search_music", params: { token: token(), query: musicQ.value.trim(), limit: 12 } }));
    forms.music = el("div", { class: "row" });
    forms.music.append(musicQ, musicGo);

    for (const [id, title] of [["stock", "Stock media"], ["web", "Web images"], ["music", "Music"]]) {
      const b = el("button", { type: "button", class: "ghost search-tab", id: "search-tab-" + id }, title);
      b.addEventListener("click", () => {
        for (const k of Object.keys(forms)) forms[k].hidden = k !== id;
        tabs.querySelectorAll("button").forEach((x) => x.classList.toggle("active", x === b));
      });
      tabs.appendChild(b);
    }
    forms.web.hidden = true;
    forms.music.hidden = true;
    tabs.firstChild.classList.add("active");
    host.append(el("div", { class: "section-title" }, "Search"), tabs, forms.stock, forms.web, forms.music, message, grid);

    // Speech.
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
        speechOut.textContent = await addToMedia(path, "speech." + ext);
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
  },
});
