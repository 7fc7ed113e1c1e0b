// The panel area. A panel is one small module (imported by app.js) that calls
//   register({ id, title, order, mount(el, api) })
// and gets a tab and a mount point; `api` (given by app.js) reads the open project, listens to
// its changes and sends edits through the edit queue. mount() runs once, when the panel is
// first shown (at start for a panel registered with eager: true); a panel that wants to follow
// the project listens with api.on("project", fn).
const panels = [];
let api = null, tabs = null, body = null, active = null;

function register(panel) {
  panels.push(panel);
  panels.sort((a, b) => (a.order || 0) - (b.order || 0));
  if (api) layout();
}

function show(id) {
  const p = panels.find((x) => x.id === id) || panels[0];
  if (!p) return;
  active = p.id;
  for (const x of panels) {
    if (!x.el) continue;
    x.el.classList.toggle("hidden", x.id !== active);
    x.tab.classList.toggle("active", x.id === active);
  }
  if (!p.mounted) { p.mounted = true; p.mount(p.el, api); }
}

function layout() {
  for (const p of panels) {
    if (p.el) continue;
    p.tab = document.createElement("button");
    p.tab.type = "button";
    p.tab.textContent = p.title;
    p.tab.dataset.panel = p.id;
    p.tab.addEventListener("click", () => show(p.id));
    p.el = document.createElement("div");
    p.el.className = "panel hidden";
    p.el.dataset.panel = p.id;
  }
  tabs.textContent = "";
  for (const p of panels) { tabs.appendChild(p.tab); body.appendChild(p.el); }
  show(active || (panels[0] && panels[0].id));
  // A panel that others read from (the media library: the preview and the export need its
  // paths) is mounted at once, hidden until its tab is chosen.
  for (const p of panels) if (p.eager && !p.mounted) { p.mounted = true; p.mount(p.el, api); }
}

function start(theApi, tabsEl, bodyEl) { api = theApi; tabs = tabsEl; body = bodyEl; layout(); }

export { register, start, show };
