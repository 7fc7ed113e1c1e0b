// The inspector: what the selection is, with its timing editable (start and duration through
// updateElements, trims through trimElement, speed through changeSpeed), its other members shown,
// a title's text and style, each effect with a control per parameter, and keyframes as a list to
// add to and remove from. Typed values are checked here; a value that is not a time or a number
// in its range is refused with a message and nothing is sent.
import * as C from "../lib/clip_edits.js";
import * as edgeEdits from "../lib/edge_edits.js";
import * as mediaFacts from "../lib/media_facts.js";
import * as M from "../lib/timeline_math.js";
import { catalog } from "../panels/browsers.js";
import { clipMedia } from "./clip_media.js";
import { clipTimes } from "./clip_times.js";
import { el } from "./dialogs.js";
import { inspectorSound } from "./inspector_sound.js";

const MAX_TICKS = 24 * 3600 * 1000000;  // a day

function createInspector(host, api) {
  function field(grid, name, value) {
    grid.appendChild(el("label", {}, name));
    const v = el("span", { class: "value" }, value === undefined ? "—" : String(value));
    v.title = v.textContent;
    grid.appendChild(v);
  }

  // An input that applies on Enter or when it loses focus, after its check.
  function input(grid, name, id, value, parse, apply, hint) {
    grid.appendChild(el("label", { for: id }, name));
    const i = el("input", { id, autocomplete: "off" });
    i.value = value;
    let last = value;
    const commit = () => {
      if (i.value === last) return;
      const v = parse(i.value);
      if (v === null) {
        i.classList.add("invalid");
        api.status(name + ": \u201c" + i.value + "\u201d is not a valid value" + (hint ? ": " + hint : ""), true);
        return;
      }
      i.classList.remove("invalid");
      last = i.value;
      apply(v);
    };
    i.addEventListener("keydown", (ev) => { if (ev.key === "Enter") { ev.preventDefault(); commit(); } ev.stopPropagation(); });
    i.addEventListener("blur", commit);
    grid.appendChild(i);
  }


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

  function editText(e, ref, changes) {
    const r = C.textEdit(ref, e, changes);
    if (r.error) { api.status(r.error, true); return; }
    if (!r.command) return;
    // The title is made anew, and the editor cannot carry a title's effects and keyframes over
    // to a new one in the same step: say so rather than drop them unnoticed.
    const dropped = (e.effects || []).length || Object.keys(C.channels(e)).length;
    api.apply(r.command).then((answer) => {
      if (answer && dropped) api.status("The title's text is changed; its effects and keyframes were not kept (Undo brings them back).");
    });
  }

  // A title: its text, font, size, colour, alignment and place on the canvas, with the defaults
  // and limits of the table of element parameters.
  function titleSection(e, ref) {
    const p = e.params || {};
    const canvas = (api.project() && api.project().settings && api.project().settings.canvasSize) || { width: 1920, height: 1080 };
    const rows = lists && lists !== "loading" ? lists.params : null;
    const T = C.titleControls(rows, canvas);
    host.appendChild(el("div", { class: "section-title" }, "Title"));
    const g = el("div", { class: "fields" });
    g.appendChild(el("label", { for: "insp-text-content" }, "Text"));
    const content = el("textarea", { id: "insp-text-content", rows: "3" });
    content.value = typeof p.content === "string" ? p.content : "";
    const commitText = () => { if (content.value !== (p.content || "")) editText(e, ref, { content: content.value }); };
    content.addEventListener("keydown", (ev) => {
      ev.stopPropagation();
      if (ev.key === "Enter" && (ev.ctrlKey || ev.metaKey)) { ev.preventDefault(); commitText(); }
      if (ev.key === "Escape") { content.value = p.content || ""; content.blur(); }
    });
    content.addEventListener("blur", commitText);
    g.appendChild(content);

    g.appendChild(el("label", { for: "insp-font" }, "Font"));
    const font = el("select", { id: "insp-font" });
    const families = lists && lists !== "loading" ? lists.fonts : [];
    const current = typeof p.fontFamily === "string" ? p.fontFamily : "";
    font.appendChild(el("option", { value: "" }, "Default (sans-serif)"));
    if (current && !families.includes(current)) font.appendChild(el("option", { value: current }, current + " (not installed)"));
    for (const f of families) font.appendChild(el("option", { value: f }, f));
    font.value = current;
    font.addEventListener("change", () => editText(e, ref, { fontFamily: font.value }));
    g.appendChild(font);

    // Shown and typed in pixels of the canvas, stored in the renderer's own unit.
    number(g, "Size (px)", "insp-font-size", C.titlePixels(p.fontSize, canvas.height, C.titleRow(rows, "fontSize")), T.size.min, T.size.max,
      (v) => editText(e, ref, { fontSize: C.fontSizeOf(v, canvas.height) }));
    g.lastChild.title = "The height of a line of text in pixels of the " + canvas.width + " \u00d7 " + canvas.height + " canvas";

    g.appendChild(el("label", { for: "insp-text-color" }, "Colour"));
    const colour = el("input", { id: "insp-text-color", type: "color", class: "colour" });
    colour.value = /^#[0-9a-fA-F]{6}$/.test(p.color || "") ? p.color : T.color;
    colour.addEventListener("change", () => editText(e, ref, { color: colour.value }));
    g.appendChild(colour);

    g.appendChild(el("label", { for: "insp-text-align" }, "Alignment"));
    const align = el("select", { id: "insp-text-align" });
    const named = { left: "Left", center: "Centre", right: "Right" };
    for (const v of T.align.choices) align.appendChild(el("option", { value: v }, named[v] || v));
    // Any other word is drawn as the default.
    align.value = T.align.choices.includes(p.textAlign) ? p.textAlign : T.align.default;
    align.addEventListener("change", () => editText(e, ref, { textAlign: align.value }));
    g.appendChild(align);

    // Pixels from the canvas's centre.
    const placed = (key, range) => (typeof p[key] === "number" ? p[key] : range.default);
    number(g, "Position X (px)", "insp-pos-x", placed("transform.positionX", T.positionX), T.positionX.min, T.positionX.max,
      (v) => editText(e, ref, { "transform.positionX": v }));
    number(g, "Position Y (px)", "insp-pos-y", placed("transform.positionY", T.positionY), T.positionY.min, T.positionY.max,
      (v) => editText(e, ref, { "transform.positionY": v }));
    host.appendChild(g);
  }

  // A number typed within [min, max]; anything else is refused with a message.
  function number(grid, name, id, value, min, max, apply) {
    input(grid, name, id, String(value), (s) => {
      if (!/^\s*-?\d+(\.\d+)?\s*$/.test(s)) return null;
      const v = parseFloat(s);
      return v >= min && v <= max ? v : null;
    }, apply, "type a number from " + min + " to " + max);
  }

  // Each effect with a control per parameter the renderer reads, and a keyframe button.
  function effectsSection(e, ref) {
    host.appendChild(el("div", { class: "section-title" }, "Effects"));
    const fx = el("div", { id: "insp-effects" });
    const local = Math.max(0, api.playhead() - e.startTime);
    for (const f of e.effects || []) {
      const row = catalog ? catalog.effect(f.type) : null;
      const box = el("div", { class: "insp-effect" });
      box.dataset.effectId = f.id;
      const head = el("div", { class: "row" });
      head.appendChild(el("span", { class: "insp-effect-name" }, (row ? row.label : f.type) + (f.enabled === false ? " (off)" : "")));
      head.appendChild(el("button", { type: "button", class: "fx-remove", onclick: () => api.apply({ type: "removeEffect", payload: Object.assign({}, ref, { effectId: f.id }) }) }, "Remove"));
      box.appendChild(head);
      if (row && row.params.length) {
        const g = el("div", { class: "fx-params" });
        for (const control of row.params) g.appendChild(paramControl(e, ref, f, control, local));
        box.appendChild(g);
      }
      fx.appendChild(box);
    }
    if (!(e.effects || []).length) fx.appendChild(el("div", { class: "muted" }, "none — add one from the Effects panel"));
    host.appendChild(fx);
  }

  function paramControl(e, ref, f, control, local) {
    const path = C.effectPath(f.id, control.name);
    const keys = (C.channels(e)[path] || {}).keys || [];
    const v = f.params && f.params[control.name] !== undefined ? f.params[control.name] : control.default;
    const line = el("div", { class: "fx-param" });
    line.dataset.param = control.name;
    line.appendChild(el("label", {}, control.label));
    const send = (value) => {
      const r = C.effectParamEdit(ref, e, f.id, control.name, value, local);
      if (r.error) { api.status(r.error, true); return; }
      api.apply(r.command);
    };
    if (control.kind === "color") {
      const c = el("input", { type: "color", class: "colour fx-colour" });
      c.value = /^#[0-9a-fA-F]{6}$/.test(v) ? v : control.default;
      c.addEventListener("change", () => send(c.value));
      line.appendChild(c);
      return line;
    }
    const slider = el("input", { type: "range", class: "fx-slider", min: String(control.min), max: String(control.max), step: String(control.step) });
    slider.value = String(typeof v === "number" ? v : control.default);
    const out = el("span", { class: "fx-value" }, fmtNumber(Number(slider.value)));
    slider.addEventListener("input", () => { out.textContent = fmtNumber(Number(slider.value)); });
    slider.addEventListener("change", () => send(Number(slider.value)));
    slider.addEventListener("keydown", (ev) => ev.stopPropagation());
    line.appendChild(slider);
    line.appendChild(out);
    const key = el("button", { type: "button", class: "icon fx-key" + (keys.length ? " on" : ""),
      title: keys.length ? "Animated (" + keys.length + " keyframes): add a keyframe at the playhead" : "Add a keyframe at the playhead" }, "\u25c6");
    key.addEventListener("click", () => api.apply({ type: "addKeyframe", payload: Object.assign({}, ref,
      { propertyPath: path, time: Math.round(local), value: Number(slider.value) }) }));
    line.appendChild(key);
    return line;
  }

  function fmtNumber(x) { return Math.abs(x) >= 100 ? x.toFixed(0) : x.toFixed(2); }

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
    if (e.type === "text") titleSection(e, ref);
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
    effectsSection(e, ref);
    if (lists && lists.params && inspectorSound)
      inspectorSound(host, e, ref, api, lists.params, Math.max(0, api.playhead() - e.startTime));
    // Keyframes.
    host.appendChild(el("div", { class: "section-title" }, "Keyframes"));
    const kf = el("ul", { class: "list", id: "insp-keyframes" });
    const channels = C.channels(e);
    let any = false;
    for (const path of Object.keys(channels)) {
      for (const key of channels[path].keys || []) {
        any = true;
        const li = el("li");
        li.appendChild(el("span", {}, path + " @ " + time(key.time) + " = " + fmt(key.value)));
        li.appendChild(el("button", { type: "button", onclick: () => api.apply({ type: "removeKeyframe", payload: Object.assign({}, ref, { propertyPath: path, keyframeId: key.id }) }) }, "Remove"));
        kf.appendChild(li);
      }
    }
    if (!any) kf.appendChild(el("li", { class: "muted" }, "none"));
    host.appendChild(kf);
    const addKf = el("form", { class: "stack" });
    const kPath = el("input", { id: "insp-kf-path", placeholder: "property, e.g. opacity" });
    const kVal = el("input", { id: "insp-kf-value", placeholder: "value at the playhead" });
    const r = el("div", { class: "row" });
    r.appendChild(kVal);
    r.appendChild(el("button", { type: "submit" }, "Add keyframe"));
    addKf.appendChild(kPath);
    addKf.appendChild(r);
    addKf.addEventListener("submit", (ev) => {
      ev.preventDefault();
      const path = kPath.value.trim();
      const v = kVal.value.trim();
      if (!path) { api.status("Type the property the keyframe animates.", true); return; }
      if (!/^-?\d+(\.\d+)?([eE][-+]?\d+)?$/.test(v)) { kVal.classList.add("invalid"); api.status("Keyframe value: \u201c" + v + "\u201d is not a number", true); return; }
      kVal.classList.remove("invalid");
      const at = Math.max(0, api.playhead() - e.startTime);
      api.apply({ type: "addKeyframe", payload: Object.assign({}, ref, { propertyPath: path, time: at, value: parseFloat(v) }) });
    });
    host.appendChild(addKf);
  }

  function fmt(v) {
    if (v === null || v === undefined) return "—";
    if (typeof v === "object") { const s = JSON.stringify(v); return s.length > 60 ? s.slice(0, 57) + "…" : s; }
    return String(v);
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
