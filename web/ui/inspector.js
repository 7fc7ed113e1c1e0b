// The inspector: what the selection is, with its timing editable (start and duration through
// updateElements, trims through trimElement, speed through changeSpeed), its other members shown,
// and its effects and keyframes as lists to add to and remove from. Typed values are checked
// here; a value that is not a time or a number is refused with a message and nothing is sent.
(function (root) {
  "use strict";
  const M = root.Vornelo.timelineMath;
  const MAX_TICKS = 24 * 3600 * 1000000;  // a day
  const { el } = root.Vornelo.dialogs;

  function createInspector(host, api) {
    function field(grid, name, value) {
      grid.appendChild(el("label", {}, name));
      const v = el("span", { class: "value" }, value === undefined ? "—" : String(value));
      v.title = v.textContent;
      grid.appendChild(v);
    }

    // An input that applies on Enter or when it loses focus, after its check.
    function input(grid, name, id, value, parse, apply) {
      grid.appendChild(el("label", { for: id }, name));
      const i = el("input", { id, autocomplete: "off" });
      i.value = value;
      let last = value;
      const commit = () => {
        if (i.value === last) return;
        const v = parse(i.value);
        if (v === null) {
          i.classList.add("invalid");
          api.status(name + ": \u201c" + i.value + "\u201d is not a valid value", true);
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

    function render() {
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
      field(g, "Name", e.name);
      field(g, "Track", track.name || track.id);
      input(g, "Start", "insp-start", time(e.startTime), parseTime,
        (v) => api.apply({ type: "updateElements", payload: { updates: [Object.assign({}, ref, { startTime: v })] } }));
      input(g, "Duration", "insp-duration", time(e.duration), within(parseTime, 1, MAX_TICKS),
        (v) => api.apply({ type: "updateElements", payload: { updates: [Object.assign({}, ref, { duration: v })] } }));
      if ("trimStart" in e) {
        const trim = (key) => (v) => api.apply({ type: "trimElement", payload: Object.assign({}, ref,
          { trimStart: key === "trimStart" ? v : e.trimStart, trimEnd: key === "trimEnd" ? v : e.trimEnd }) });
        input(g, "Trim start", "insp-trim-start", time(e.trimStart), parseTime, trim("trimStart"));
        input(g, "Trim end", "insp-trim-end", time(e.trimEnd), parseTime, trim("trimEnd"));
      }
      if (e.type === "video" || e.type === "audio" || e.type === "image") {
        const rate = e.retime && typeof e.retime.rate === "number" ? e.retime.rate : 1;
        input(g, "Speed", "insp-speed", String(rate), within((s) => (/^\s*\d+(\.\d+)?\s*$/.test(s) ? parseFloat(s) : null), 0.01, 100),
          (v) => api.apply({ type: "changeSpeed", payload: Object.assign({}, ref, { speed: v }) }));
      }
      if (e.transform) {
        for (const key of Object.keys(e.transform)) field(g, key, fmt(e.transform[key]));
      }
      if (typeof e.opacity === "number") field(g, "Opacity", e.opacity);
      for (const key of ["mediaId", "sourceUrl", "stickerId", "definitionId", "effectType"]) if (e[key] !== undefined) field(g, key, e[key]);
      field(g, "Hidden", e.hidden ? "yes" : "no");
      field(g, "Muted", api.isMuted(e) ? "yes" : "no");
      host.appendChild(g);
      if (e.params && Object.keys(e.params).length) {
        host.appendChild(el("div", { class: "section-title" }, e.type === "text" ? "Text and style" : "Parameters"));
        const pg = el("div", { class: "fields" });
        for (const key of Object.keys(e.params)) field(pg, key, fmt(e.params[key]));
        host.appendChild(pg);
      }
      // Effects.
      host.appendChild(el("div", { class: "section-title" }, "Effects"));
      const fx = el("ul", { class: "list", id: "insp-effects" });
      for (const f of e.effects || []) {
        const li = el("li");
        li.appendChild(el("span", {}, f.type + (f.enabled === false ? " (off)" : "")));
        li.appendChild(el("button", { type: "button", onclick: () => api.apply({ type: "removeEffect", payload: Object.assign({}, ref, { effectId: f.id }) }) }, "Remove"));
        fx.appendChild(li);
      }
      if (!(e.effects || []).length) fx.appendChild(el("li", { class: "muted" }, "none"));
      host.appendChild(fx);
      const addFx = el("form", { class: "row" });
      const fxType = el("input", { id: "insp-effect-type", placeholder: "effect type, e.g. blur" });
      addFx.appendChild(fxType);
      addFx.appendChild(el("button", { type: "submit" }, "Add"));
      addFx.addEventListener("submit", (ev) => {
        ev.preventDefault();
        const t = fxType.value.trim();
        if (!t) { api.status("Type the effect to add.", true); return; }
        api.apply({ type: "applyEffect", payload: Object.assign({}, ref, { effectType: t, params: {} }) });
      });
      host.appendChild(addFx);
      // Keyframes.
      host.appendChild(el("div", { class: "section-title" }, "Keyframes"));
      const kf = el("ul", { class: "list", id: "insp-keyframes" });
      const channels = (e.animations && e.animations.channels) || {};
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
      const kPath = el("input", { id: "insp-kf-path", placeholder: "property, e.g. transform.opacity" });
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

    return { render };
  }

  (root.Vornelo = root.Vornelo || {}).createInspector = createInspector;
})(self);
