// The inspector: what the selection is, with its timing editable (start and duration through
// updateElements, trims through trimElement, speed through changeSpeed), its other members shown,
// a title's text and style (inspector_title.js), each effect with a control per parameter
// (inspector_effects.js), its sound (inspector_sound.js), and keyframes as a list to add to and
// remove from (inspector_keyframes.js). Typed values are checked here; a value that is not a time
// or a number in its range is refused with a message and nothing is sent.
import * as edgeEdits from "../lib/edge_edits.js";
import * as mediaFacts from "../lib/media_facts.js";
import * as M from "../lib/timeline_math.js";
import { catalog } from "../panels/browsers.js";
import { clipMedia } from "./clip_media.js";
import { clipTimes } from "./clip_times.js";
import { el } from "./dialogs.js";
import { effectsSection } from "./inspector_effects.js";
import { inspectorFields, fmt } from "./inspector_fields.js";
import { keyframesSection } from "./inspector_keyframes.js";
import { inspectorSound } from "./inspector_sound.js";
import { titleSection } from "./inspector_title.js";

const MAX_TICKS = 24 * 3600 * 1000000;  // a day

function createInspector(host, api) {
  const { field, input } = inspectorFields(api);

  // The catalogue's lists arrive once; the inspector is drawn again when they do.
  let lists = null;
  function needLists() {
    if (lists || !catalog) return;
    lists = "loading";
    const C2 = catalog;
    Promise.all([C2.effects(api), C2.fonts(api).catch(() => []), C2.elementParams ? C2.elementParams(api).catch(() => []) : []])
      .then(([effects, fonts, params]) => { lists = { effects, fonts, params }; render(); })
      .catch(() => { lists = null; });
  }

  // A double click on a title: its text, ready to be typed over.
  function focusText() {
    const t = document.getElementById("insp-text-content");
    if (!t) return false;
    t.focus();
    t.select();
    return true;
  }

  // Drawn again after every edit: while the same clip is shown it keeps the inspector's scroll
  // and the focused control, so a setting far down stays where the hand left it. `rateShown`
  // is the speed drawn for the clip (null while not known): the time model answers after the
  // document changes, and until it does the speed drawn is that of the document before.
  let shown = null, rateShown = null;
  function render() {
    const sel = api.selection();
    const id = sel.length ? sel[0].elementId : null;
    const keep = id !== null && id === shown ? { top: host.scrollTop, focus: focusKey(document.activeElement) } : null;
    draw();
    shown = id;
    if (!keep) return;
    const again = keep.focus && host.querySelector(keep.focus);
    if (again && again !== document.activeElement) again.focus({ preventScroll: true });
    host.scrollTop = keep.top;
  }
  // A selector that finds the focused control again in the redrawn inspector.
  function focusKey(a) {
    if (!a || a === document.body || !host.contains(a)) return null;
    if (a.id) return "#" + CSS.escape(a.id);
    const line = a.closest(".fx-param"), box = a.closest(".insp-effect");
    if (!line || !box || !a.classList.length) return null;
    return '.insp-effect[data-effect-id="' + CSS.escape(box.dataset.effectId || "") + '"] .fx-param[data-param="' +
      CSS.escape(line.dataset.param || "") + '"] .' + CSS.escape(a.classList[0]);
  }

  function draw() {
    needLists();
    rateShown = null;
    host.textContent = "";
    const sel = api.selection();
    const found = sel.length ? api.find(sel[0]) : null;
    if (!found) {
      host.appendChild(el("h3", {}, "Inspector"));
      host.appendChild(el("p", { class: "muted" }, sel.length ? "The selected clip is not in this scene." : "Select a clip on the timeline to see and change it."));
      return;
    }
    const { element: e, track } = found;
    const fps = api.fps();
    const time = (t) => M.timecode(t, fps);
    // Times up to a day and speeds from 1/100 to 100 times: values a person can reach and undo,
    // not a typo that puts a clip hours away.
    const within = (parse, lo, hi) => (s) => { const v = parse(s); return v !== null && v >= lo && v <= hi ? v : null; };
    const parseTime = within((s) => M.parseTime(s, fps), 0, MAX_TICKS);
    const ref = { trackId: track.id, elementId: e.id };
    const h = el("h3");
    const k = el("span", { class: "kind" }, e.type);
    k.style.background = api.colour(e.type);
    h.appendChild(k);
    h.appendChild(el("span", {}, api.label(e)));
    host.appendChild(h);
    if (sel.length > 1) host.appendChild(el("p", { class: "muted small" }, sel.length + " clips selected; showing the first."));
    const g = el("div", { class: "fields" });
    // The name as the person knows it: a title's own name, a clip's label (the name given, else
    // its file's); the states kept in the stored name are shown as fields of their own.
    field(g, "Name", e.type === "text" ? mediaFacts.givenName(e) || e.type : api.label(e));
    field(g, "Track", api.trackName(track));
    input(g, "Start", "insp-start", time(e.startTime), parseTime,
      (v) => api.apply({ type: "updateElements", payload: { updates: [Object.assign({}, ref, { startTime: v })] } }));
    input(g, "Duration", "insp-duration", time(e.duration), within(parseTime, 1, MAX_TICKS),
      (v) => api.apply({ type: "updateElements", payload: { updates: [Object.assign({}, ref, { duration: v })] } }));
    if ("trimStart" in e) {
      // A trim changes what plays and, as much, the clip's length at its speed.
      const trim = (key) => (v) => {
        const played = clipTimes && clipTimes.of(e.id);
        const r = edgeEdits.typedTrim(ref, e, key, v, played ? played.rate : 1, Math.round(M.TICKS / M.fpsValue(fps)));
        if (r.error) { api.status(r.error, true); return; }
        api.apply(r.command);
      };
      input(g, "Trim start", "insp-trim-start", time(e.trimStart), parseTime, trim("trimStart"));
      input(g, "Trim end", "insp-trim-end", time(e.trimEnd), parseTime, trim("trimEnd"));
    }
    if (e.type === "video" || e.type === "audio" || e.type === "image") {
      // As the picture and the sound play it, by the back end's time model; drawn again once
      // it is known.
      const played = clipTimes && clipTimes.of(e.id);
      rateShown = { id: e.id, rate: played ? played.rate : null };
      input(g, "Speed", "insp-speed", played ? String(+played.rate.toFixed(3)) : "", within((s) => (/^\s*\d+(\.\d+)?\s*$/.test(s) ? parseFloat(s) : null), 0.01, 100),
        (v) => api.apply({ type: "changeSpeed", payload: Object.assign({}, ref, { speed: v }) }));
    }
    if (e.transform) {
      for (const key of Object.keys(e.transform)) field(g, key, fmt(e.transform[key]));
    }
    if (typeof e.opacity === "number") field(g, "Opacity", e.opacity);
    // The media by the name it was imported under, not the library's id for it.
    if (e.mediaId !== undefined) {
      const media = clipMedia && clipMedia.named(e.mediaId);
      field(g, "File", media && media.name ? media.name : e.mediaId);
    }
    for (const key of ["sourceUrl", "stickerId", "definitionId", "effectType"]) if (e[key] !== undefined) field(g, key, e[key]);
    field(g, "Hidden", e.hidden ? "yes" : "no");
    field(g, "Muted", api.isMuted(e) ? "yes" : "no");
    host.appendChild(g);
    if (e.type === "text") titleSection(host, api, lists, e, ref);
    else {
      // The keys a section of its own shows in a person's units (the Sound section's volume in
      // dB, its pan as L/R) are not listed again here as raw values.
      const own = new Set((lists && lists.params || []).filter((r) => r.reader === "mixer" && r.kinds.includes(e.type)).map((r) => r.key));
      const keys = Object.keys(e.params || {}).filter((k) => !own.has(k));
      if (keys.length) {
        host.appendChild(el("div", { class: "section-title" }, "Parameters"));
        const pg = el("div", { class: "fields", id: "insp-params" });
        for (const key of keys) field(pg, key, fmt(e.params[key]));
        host.appendChild(pg);
      }
    }
    effectsSection(host, api, e, ref);
    if (lists && lists.params && inspectorSound)
      inspectorSound(host, e, ref, api, lists.params, Math.max(0, api.playhead() - e.startTime));
    keyframesSection(host, api, e, ref);
  }

  // The time model's answer came: the clip shown is drawn again when its speed is not the one
  // drawn (not known then, or taken from the document before an edit, an undo or a redo),
  // unless a value is being typed into the inspector.
  function timesKnown() {
    if (rateShown === null || rateShown.id !== shown) return;
    const played = clipTimes.of(shown);
    if (!played || played.rate === rateShown.rate) return;
    const a = document.activeElement;
    if (a && host.contains(a) && (a.tagName === "TEXTAREA" || (a.tagName === "INPUT" && !["range", "color"].includes(a.type)))) return;
    render();
  }

  return { render, focusText, timesKnown };
}

export { createInspector };
