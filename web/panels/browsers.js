// Panels: the effect browser and the transition browser, over the back end's tables (grouped,
// searchable). An effect goes onto the selected clips with "Add" or by dragging it onto a clip;
// a transition goes onto a cut by dragging it there, or onto the selected clip's cut with
// "Transition…" in the toolbar. The lists are read once and shared with the inspector.
(function (root) {
  "use strict";
  const V = root.Vornelo;
  const { el } = V.dialogs;
  const ALIASES = { blur: "gaussian-blur", "color-wheels": "lift-gamma-gain", color_wheels: "lift-gamma-gain" };

  const cache = {};
  function load(api, cmd) {
    if (!cache[cmd]) cache[cmd] = api.invoke(cmd, {}).catch((e) => { delete cache[cmd]; throw e; });
    return cache[cmd];
  }
  let effectRows = null;
  const catalog = {
    effects: (api) => load(api, "list_effects").then((rows) => { effectRows = new Map(rows.map((r) => [r.id, r])); return rows; }),
    transitions: (api) => load(api, "list_transitions"),
    fonts: (api) => load(api, "list_fonts"),
    // The row of an effect type, once the list is read (types typed by hand use the classic names).
    effect: (type) => (effectRows && (effectRows.get(type) || effectRows.get(ALIASES[type]))) || null,
  };
  V.catalog = catalog;

  // A searchable list of rows under group headings. `act(row)` builds each row's own controls.
  function browser(host, api, id, rowsP, drag, act) {
    const search = el("input", { id: id + "-search", type: "search", placeholder: "Search", autocomplete: "off" });
    const count = el("div", { class: "muted small", id: id + "-count" });
    const list = el("div", { class: "browser-list", id: id + "-list" });
    host.appendChild(search); host.appendChild(count); host.appendChild(list);
    search.addEventListener("keydown", (ev) => ev.stopPropagation());
    let rows = [];
    function draw() {
      const q = search.value.trim().toLowerCase();
      list.textContent = "";
      const groups = new Map();
      for (const r of rows) {
        if (q && !(r.label.toLowerCase().includes(q) || r.id.includes(q) || r.group.toLowerCase().includes(q))) continue;
        if (!groups.has(r.group)) groups.set(r.group, []);
        groups.get(r.group).push(r);
      }
      let n = 0;
      for (const g of [...groups.keys()].sort((a, b) => (a === "Other") - (b === "Other") || a.localeCompare(b))) {
        list.appendChild(el("div", { class: "section-title" }, g));
        for (const r of groups.get(g)) {
          n++;
          const item = el("div", { class: "browser-item", draggable: "true", title: r.id });
          item.dataset.id = r.id;
          item.appendChild(el("span", { class: "browser-label" }, r.label));
          act(item, r);
          item.addEventListener("dragstart", (ev) => { ev.dataTransfer.setData(drag, r.id); ev.dataTransfer.effectAllowed = "copy"; });
          list.appendChild(item);
        }
      }
      count.textContent = n + " of " + rows.length;
    }
    search.addEventListener("input", draw);
    rowsP.then((r) => { rows = r; draw(); }).catch((e) => { count.textContent = "The list could not be read: " + e; });
  }

  function refsOrSay(api) {
    const r = api.selection().filter((s) => api.findElement(s));
    if (!r.length) api.status("Select a clip first.", true);
    return r;
  }

  V.panels.register({
    id: "effects", title: "Effects", order: 42,
    mount(host, api) {
      host.classList.add("browser-panel");
      browser(host, api, "effects", catalog.effects(api), "application/x-vornelo-effect", (item, r) => {
        item.appendChild(el("span", { class: "muted small" }, r.params.length ? r.params.length + (r.params.length > 1 ? " settings" : " setting") : ""));
        item.appendChild(el("button", { type: "button", class: "fx-add", onclick: () => {
          const refs = refsOrSay(api);
          if (!refs.length) return;
          const cmds = refs.map((ref) => V.clipEdits.addEffect(ref, r));
          api.apply(cmds.length === 1 ? cmds[0] : { type: "batch", payload: { commands: cmds } });
        } }, "Add"));
      });
    },
  });

  V.panels.register({
    id: "transitions", title: "Transitions", order: 43,
    mount(host, api) {
      host.classList.add("browser-panel");
      host.appendChild(el("p", { class: "muted small" }, "Drag a transition onto a cut between two clips, or select a clip and use Transition\u2026 in the toolbar."));
      browser(host, api, "transitions", catalog.transitions(api), "application/x-vornelo-transition", (item, r) => {
        item.appendChild(el("button", { type: "button", class: "tr-apply", onclick: () => api.transitionDialog(r.id) }, "Apply\u2026"));
      });
    },
  });
})(self);
