// Panel: search. Stock photos and videos (with the user's keys), large web images and music
// (with the sign-in token) as a grid of hits; Download saves one into the program's private
// media folder and adds it to the project's media. Below, speech from text with the engine
// chosen in Settings, and a voice clone that is sent only once the speaker's consent is ticked
// (speech.js).
import * as numberLimits from "../lib/number_limits.js";
import * as panels from "../lib/panels.js";
import { el } from "../ui/dialogs.js";
import { addToMedia, show } from "./search_shared.js";
import { speechSections, token } from "./speech.js";

const text = (e) => (e && e.message) || String(e);
function seconds(d) { return d == null ? "" : (Math.round(d * 10) / 10) + " s"; }

panels.register({
  id: "search", title: "Search", order: 60,
  mount(host, api) {
    host.classList.add("search-panel");
    const message = el("div", { class: "muted", id: "search-message" });
    const grid = el("div", { class: "hit-grid", id: "search-results" });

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
          outcome.textContent = await addToMedia(api, path, path.split("/").pop());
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

    speechSections(host, api);
  },
});
