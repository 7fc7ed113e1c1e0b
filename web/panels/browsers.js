// Panels: the effect browser and the transition browser, over the back end's tables (grouped,
// searchable). An effect goes onto the selected clips with "Add" or by dragging it onto a clip;
// a transition goes onto a cut by dragging it there, or onto the selected clip's cut with
// "Transition…" in the toolbar. The lists are read once and shared with the inspector. Each row
// shows a small picture of its effect or transition (see browser_previews.js for what on).
import * as P from "../lib/browser_previews.js";
import * as clipEdits from "../lib/clip_edits.js";
import * as mediaFacts from "../lib/media_facts.js";
import * as mediaList from "../lib/media_list.js";
import * as panels from "../lib/panels.js";
import * as dialogs from "../ui/dialogs.js";
import { players } from "../ui/players.js";

const { el } = dialogs;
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
  // The clip parameters the mixer and the renderer read, with their ranges and kinds.
  elementParams: (api) => load(api, "list_element_params"),
  // The row of an effect type, once the list is read (types typed by hand use the classic names).
  effect: (type) => (effectRows && (effectRows.get(type) || effectRows.get(ALIASES[type]))) || null,
};
export { catalog };

// The rows' small pictures, rendered by the back end at thumbnail size for the rows in view
// only, one or two at a time so the monitor's frames are not held up, and kept per row and
// sample so a redrawn list shows them at once.
const previews = (() => {
  const done = new Map(), queue = [], IN_FLIGHT = 2, KEEP = 800;
  let running = 0, ready = null, failed = false;
  function drawSample(hue) {
    const c = document.createElement("canvas");
    c.width = 192; c.height = 108;
    const g = c.getContext("2d");
    const sky = g.createLinearGradient(0, 0, 192, 0);
    sky.addColorStop(0, "hsl(" + hue + ",80%,55%)"); sky.addColorStop(1, "hsl(" + (hue + 120) + ",80%,45%)");
    g.fillStyle = sky; g.fillRect(0, 0, 192, 108);
    // Hard edges and fine stripes, so that blurs and sharpening show at thumbnail size.
    g.fillStyle = "#ffffff"; g.beginPath(); g.arc(58, 46, 22, 0, 2 * Math.PI); g.fill();
    g.fillStyle = "#151515"; g.fillRect(110, 22, 52, 44);
    for (let x = 0; x < 192; x += 8) { g.fillStyle = x % 16 ? "#f4d000" : "#1a3cff"; g.fillRect(x, 80, 8, 28); }
    return new Promise((resolve) => c.toBlob(resolve, "image/png")).then((b) => b.arrayBuffer()).then((a) => Array.from(new Uint8Array(a)));
  }
  // The renderer and the two sample pictures, made once.
  function prepare(api) {
    if (!ready) {
      ready = (async () => {
        await api.invoke("render_init", {});
        const paths = {};
        for (const [id, hue] of [[P.SAMPLE_ID, 200], [P.SAMPLE_B_ID, 10]])
          paths[id] = await api.invoke("write_temp_media", { bytes: await drawSample(hue), ext: "png" });
        return paths;
      })();
      ready.catch(() => { failed = true; });
    }
    return ready;
  }
  function mediaPaths(samples) {
    const library = players.framePreview && players.framePreview.mediaPaths ? players.framePreview.mediaPaths()
      : mediaList.ready() ? mediaFacts.mediaPaths(mediaList.entries()) : {};
    return Object.assign({}, library, samples);
  }
  // A picture that could not be made keeps its reason on the row, for a look in the inspector.
  function paint(canvas, image) {
    if (!(image instanceof ImageData)) { canvas.dataset.state = "failed"; canvas.dataset.error = String(image); return; }
    canvas.width = image.width; canvas.height = image.height;
    canvas.getContext("2d").putImageData(image, 0, 0);
    canvas.dataset.state = "drawn";
  }
  async function render(api, job) {
    const samples = await prepare(api);
    const args = Object.assign(job.frame(), { mediaPaths: mediaPaths(samples) });
    const body = JSON.stringify({ args });
    const bridge = self.__VORNELO__;
    const buffer = bridge && bridge.invokeRaw ? await bridge.invokeRaw("render_frame", body) : await api.invoke("render_frame", { args });
    const view = new DataView(buffer);
    const w = view.getUint32(0, true), h = view.getUint32(4, true);
    if (!w || !h || buffer.byteLength !== 8 + w * h * 4) throw new Error("The preview answer has the wrong size.");
    return new ImageData(new Uint8ClampedArray(buffer, 8, w * h * 4), w, h);
  }
  function pump(api) {
    while (running < IN_FLIGHT && queue.length) {
      const job = queue.shift();
      if (done.has(job.key)) { for (const c of job.canvases) paint(c, done.get(job.key)); continue; }
      running++;
      render(api, job).catch((e) => (e && e.message) || String(e)).then((image) => {
        running--;
        if (done.size >= KEEP) done.delete(done.keys().next().value);
        done.set(job.key, image);
        for (const c of job.canvases) if (c.dataset.key === job.key) paint(c, image);
        pump(api);
      });
    }
  }
  // A canvas wants the picture under `key`; `frame()` makes its render_frame arguments.
  function want(api, canvas, key, frame) {
    canvas.dataset.key = key;
    if (failed) { canvas.dataset.state = "failed"; return; }
    if (done.has(key)) { paint(canvas, done.get(key)); return; }
    canvas.dataset.state = "waiting";
    const job = queue.find((j) => j.key === key);
    if (job) { if (!job.canvases.includes(canvas)) job.canvases.push(canvas); } else queue.push({ key, frame, canvases: [canvas] });
    pump(api);
  }
  // A canvas scrolled out of view before its turn is taken off the queue.
  function drop(canvas) {
    for (let i = queue.length - 1; i >= 0; i--) {
      queue[i].canvases = queue[i].canvases.filter((c) => c !== canvas);
      if (!queue[i].canvases.length) queue.splice(i, 1);
    }
  }
  return { want, drop };
})();

// Pictures for the rows of one list as they come into view. `sample()` names what they are
// drawn on and `frame(row, sample)` the arguments of one; `refresh()` draws the rows in view
// again on a new sample.
function rowPictures(api, list, sample, frame) {
  const shown = new Set();
  const ask = (canvas) => {
    const row = canvas.__row, s = sample();
    const key = P.keyOf(list.id, row.id, s.key);
    if (canvas.dataset.key !== key || canvas.dataset.state === "waiting") previews.want(api, canvas, key, () => frame(row, s));
  };
  const observer = typeof IntersectionObserver === "function" ? new IntersectionObserver((entries) => {
    for (const e of entries) {
      if (e.isIntersecting) { shown.add(e.target); ask(e.target); } else { shown.delete(e.target); previews.drop(e.target); }
    }
  }, { root: list, rootMargin: "60px 0px" }) : null;
  return {
    add(item, row) {
      const size = P.SIZE;
      const canvas = el("canvas", { class: "browser-preview", width: String(size.width), height: String(size.height) });
      canvas.__row = row;
      item.insertBefore(canvas, item.firstChild);
      if (observer) observer.observe(canvas); else ask(canvas);
    },
    // The list is about to be drawn again: its old rows are let go, observed or not.
    clear() { if (observer) observer.disconnect(); for (const c of shown) previews.drop(c); shown.clear(); },
    refresh() { for (const c of Array.from(shown)) if (c.isConnected) ask(c); else shown.delete(c); },
  };
}

// A searchable list of rows under group headings. `act(row)` builds each row's own controls;
// `withPictures(list)`, when given, makes the rows' small pictures, which are answered.
function browser(host, api, id, rowsP, drag, act, withPictures) {
  const search = el("input", { id: id + "-search", type: "search", placeholder: "Search", autocomplete: "off" });
  const count = el("div", { class: "muted small", id: id + "-count" });
  const list = el("div", { class: "browser-list", id: id + "-list" });
  const head = el("div", { class: "browser-head" });
  head.append(search, count);
  host.appendChild(head); host.appendChild(list);
  const pictures = withPictures ? withPictures(list) : null;
  search.addEventListener("keydown", (ev) => ev.stopPropagation());
  let rows = [];
  function draw() {
    const q = search.value.trim().toLowerCase();
    if (pictures) pictures.clear();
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
        if (pictures) pictures.add(item, r);
        act(item, r);
        item.addEventListener("dragstart", (ev) => { ev.dataTransfer.setData(drag, r.id); ev.dataTransfer.effectAllowed = "copy"; });
        list.appendChild(item);
      }
    }
    count.textContent = n + " of " + rows.length;
  }
  search.addEventListener("input", draw);
  rowsP.then((r) => { rows = r; draw(); }).catch((e) => { count.textContent = "The list could not be read: " + e; });
  return pictures;
}

function refsOrSay(api) {
  const r = api.selection().filter((s) => api.findElement(s));
  if (!r.length) api.status("Select a clip first.", true);
  return r;
}

panels.register({
  id: "effects", title: "Effects", order: 42,
  mount(host, api) {
    host.classList.add("browser-panel");
    // Each effect is shown on the selected clip's frame at the playhead, or on the sample.
    const sample = () => {
      const sel = api.selection();
      const found = sel.length === 1 ? api.findElement(sel[0]) : null;
      const frame = 1e6 * ((api.fps().denominator || 1) / (api.fps().numerator || 30));
      return P.effectSample(found && { element: found.element, project: api.project() }, api.playhead(), frame);
    };
    // A new sample redraws the rows in view once the selection and the playhead have settled.
    let last = null, timer = 0, pictures = null;
    const settle = () => { clearTimeout(timer); timer = setTimeout(() => { const k = sample().key; if (k !== last && pictures) { last = k; pictures.refresh(); } }, 300); };
    for (const ev of ["selection", "playhead", "project"]) api.on(ev, settle);
    pictures = browser(host, api, "effects", catalog.effects(api), "application/x-vornelo-effect", (item, r) => {
      item.appendChild(el("span", { class: "muted small" }, r.params.length ? r.params.length + (r.params.length > 1 ? " settings" : " setting") : ""));
      item.appendChild(el("button", { type: "button", class: "fx-add", onclick: () => {
        const refs = refsOrSay(api);
        if (!refs.length) return;
        const cmds = refs.map((ref) => clipEdits.addEffect(ref, r));
        api.apply(cmds.length === 1 ? cmds[0] : { type: "batch", payload: { commands: cmds } });
      } }, "Add"));
    }, (list) => rowPictures(api, list, sample, (row, s) => P.effectFrame(row, s)));
  },
});

panels.register({
  id: "transitions", title: "Transitions", order: 43,
  mount(host, api) {
    host.classList.add("browser-panel");
    host.appendChild(el("p", { class: "muted small" }, "Drag a transition onto a cut, or select a clip and use Transition\u2026"));
    browser(host, api, "transitions", catalog.transitions(api), "application/x-vornelo-transition", (item, r) => {
      item.appendChild(el("button", { type: "button", class: "tr-apply", onclick: () => api.transitionDialog(r.id) }, "Apply\u2026"));
    }, (list) => rowPictures(api, list, () => ({ key: "samples" }), (row) => P.transitionFrame(row)));
  },
});
