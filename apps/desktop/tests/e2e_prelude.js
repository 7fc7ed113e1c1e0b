// Loaded before every window-test driver: the test channel, the report a driver fills, and the
// input and waiting helpers. A driver takes what it uses, with its own waiting defaults:
//   const { T, ui, out, $, until } = vorneloE2e({ wait: 15000, step: 20 });
// wait: how long until() waits by default (ms); step: how often it asks again; detail: what a
// time-out adds to its message, "focus" (the focused element) or "status" (the status line too).
function vorneloE2e(options) {
  const o = Object.assign({ wait: 15000, step: 20, detail: null }, options);
  const post = (m) => window.webkit.messageHandlers.vorneloTest.postMessage(m);
  // A shot waits for two of the page's paints, so that what the page changed before it is in the
  // web view's picture (the window's pixels follow on the program's side).
  const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const T = (m) => (m && m.op === "screenshot" ? painted().then(() => post(m)) : post(m));
  const out = { steps: {}, probes: [], errors: [] };
  window.addEventListener("error", (e) => out.errors.push(String(e.message)));
  const $ = (id) => document.getElementById(id);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const input = (events) => T({ op: "input", events });
  const focus = () => {
    const a = document.activeElement;
    return "focus: " + (a && (a.id || a.tagName)) + (a && "value" in a ? " " + JSON.stringify(a.value) : "");
  };
  const detail = () => {
    if (o.detail === "focus") return " (" + focus() + ")";
    if (o.detail === "status") return " (status: " + $("status-text").textContent + ", " + focus() + ")";
    return "";
  };
  // pred may answer at once or with a promise.
  const until = async (what, pred, ms) => {
    const end = performance.now() + (ms || o.wait);
    while (!(await pred())) {
      if (performance.now() > end) throw new Error("timed out waiting for " + what + detail());
      await sleep(o.step);
    }
  };
  const centreOf = (r) => ({ x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) });
  const click = (p) => input([{ t: "move", x: p.x, y: p.y }, { t: "down" }, { t: "up" }]);
  // Panels scroll when their content is taller than the panel area: the target is brought into
  // view first, as a user would.
  const centre = (elOrId) => {
    const e = typeof elOrId === "string" ? $(elOrId) : elOrId;
    e.scrollIntoView({ block: "nearest", inline: "nearest" });
    return centreOf(e.getBoundingClientRect());
  };
  const key = (name, mods) => {
    const ev = [];
    for (const m of mods || []) ev.push({ t: "keydown", key: m, delay: 10 });
    ev.push({ t: "keydown", key: name, delay: 10 }, { t: "keyup", key: name, delay: 10 });
    for (const m of (mods || []).slice().reverse()) ev.push({ t: "keyup", key: m, delay: 10 });
    return input(ev);
  };
  const keyNames = { "/": "slash", ".": "period", "-": "minus", "_": "underscore", ":": "colon" };
  const typeText = (text) =>
    input(Array.from(text).flatMap((c) => [{ t: "keydown", key: keyNames[c] || c, delay: 8 }, { t: "keyup", key: keyNames[c] || c, delay: 8 }]));
  // A field typed into with real keys, its text selected first.
  const setField = async (id, value) => {
    await click(centre(id));
    await until(id + " focus", () => document.activeElement === $(id));
    await sleep(100);
    await key("a", ["Control_L"]);
    await typeText(value);
    await until("typed " + id, () => $(id).value === value);
  };
  const inv = (c, a) => window.__VORNELO__.invoke(c, a);
  const ui = window.vorneloUi;
  // The scene being edited, and every element on its timeline rows.
  const scene = () => { const p = ui.state().project; return p.scenes.find((s) => s.id === p.currentSceneId); };
  const allElements = () => [].concat(...ui.timeline.rowsOf(scene()).map((r) => r.track.elements));
  return { T, ui, V: window.Vornelo, out, $, sleep, input, until, centreOf, click, centre, key, typeText, setField,
           inv, scene, allElements };
}
