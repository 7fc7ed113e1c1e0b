// Loaded before every window-test driver: the test channel, the report a driver fills, and the
// input and waiting helpers. A driver takes what it uses, with its own waiting defaults:
//   const { T, ui, out, $, until } = vorneloE2e({ wait: 15000, step: 20 });
// wait: how long until() waits by default (ms); step: how often it asks again; detail: what a
// time-out adds to its message, "focus" (the focused element) or "status" (the status line too);
// pressAlign: where press() brings its target into view ("center" also lets the page settle
// after the scroll); shotPause: how long a shot waits after the page is idle (ms).
function vorneloE2e(options) {
  const o = Object.assign({ wait: 15000, step: 20, detail: null, pressAlign: "nearest", shotPause: 0 }, options);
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
    // Capitals are typed with Shift held, as a hand types them.
    await (/[A-Z]/.test(value) ? typeSentence(value) : typeText(value));
    await until("typed " + id, () => $(id).value === value);
  };
  const inv = (c, a) => window.__VORNELO__.invoke(c, a);
  const ui = window.vorneloUi;
  // The scene being edited, and every element on its timeline rows.
  const scene = () => { const p = ui.state().project; return p.scenes.find((s) => s.id === p.currentSceneId); };
  const allElements = () => [].concat(...ui.timeline.rowsOf(scene()).map((r) => r.track.elements));
  // Sentences as a hand types them: capitals and a colon with Shift held.
  const SHIFTED = { ":": "semicolon" };
  const NAMED = { " ": "space", ",": "comma" };
  const typeSentence = (text) => input(Array.from(text).flatMap((c) => {
    const upper = c !== c.toLowerCase() || SHIFTED[c];
    const name = SHIFTED[c] || NAMED[c] || keyNames[c] || c.toLowerCase();
    const ev = [{ t: "keydown", key: name, delay: 10 }, { t: "keyup", key: name, delay: 10 }];
    return upper ? [{ t: "keydown", key: "Shift_L", delay: 10 }].concat(ev, [{ t: "keyup", key: "Shift_L", delay: 10 }]) : ev;
  }));
  const press = async (elOrId) => {
    const e = typeof elOrId === "string" ? $(elOrId) : elOrId;
    if (o.pressAlign !== "nearest") {
      e.scrollIntoView({ block: o.pressAlign });
      await sleep(50);
    }
    return click(centre(e));
  };
  const drag = (a, b, mods) => {
    const ev = [];
    for (const m of mods || []) ev.push({ t: "keydown", key: m });
    ev.push({ t: "move", x: a.x, y: a.y }, { t: "down" });
    for (let i = 1; i <= 8; i++) ev.push({ t: "move", x: Math.round(a.x + (b.x - a.x) * i / 8), y: Math.round(a.y + (b.y - a.y) * i / 8), delay: 12 });
    ev.push({ t: "up", delay: 12 });
    for (const m of (mods || []).slice().reverse()) ev.push({ t: "keyup", key: m });
    return input(ev);
  };
  // Runs an action and waits for `n` more answers, applied and painted.
  const answered = async (what, action, n) => {
    const before = ui.answers().length;
    await action();
    await until(what, () => ui.answers().length >= before + (n || 1));
    await ui.idle();
    const a = ui.answers().slice(before);
    for (const x of a) if (!x.ok) throw new Error(what + ": " + x.error);
    return a;
  };
  // A request typed into the assistant's field, once `focus` has given the field the focus,
  // and sent with Enter; the conversation once its answer is in.
  const sendToAssistant = async (text, focus) => {
    const count = ui.assistant.entries().length;
    await focus();
    await sleep(150);  // the first key must not race the focus change
    await typeSentence(text);
    await until("typed " + text, () => $("assistant-input").value === text);
    await key("Return");
    await until("answer to " + text, () => ui.assistant.entries().length >= count + 2);
    await ui.assistant.idle();
    return ui.assistant.entries();
  };
  // A screenshot of the window once the page is idle; the report counts those taken and keeps
  // the probes with the shot's name.
  const shot = async (name, probes) => {
    await ui.idle();
    if (o.shotPause) await sleep(o.shotPause);
    out.shots = (out.shots || 0) + ((await T({ op: "screenshot", name, probes: probes || [] })) ? 1 : 0);
    for (const p of probes || []) out.probes.push(Object.assign({ shot: name }, p));
  };
  const panel = async (id) => {
    await press(document.querySelector('button[data-panel="' + id + '"]'));
    await until(id + " panel", () => document.querySelector('.panel[data-panel="' + id + '"]').offsetParent !== null);
  };
  // Media made with ffmpeg in a temporary file, read back as a File the media panel imports.
  const make = async (name, ext, args, type) => {
    const path = await inv("write_temp_media", { bytes: [], ext });
    const r = await inv("execute_ffmpeg", { payload: { command: "ffmpeg -y -nostdin " + args + ' "' + path + '"' } });
    if (!r.success) throw new Error(name + ": " + r.stderr);
    const m = await inv("read_temp_media", { path });
    return new File([Uint8Array.from(atob(m.data), (ch) => ch.charCodeAt(0))], name, type ? { type } : undefined);
  };
  // An imported file put on the timeline at a playhead through the media panel; the new element.
  const insert = async (name, playhead) => {
    ui.timeline.setPlayhead(playhead);
    await panel("media");
    document.querySelector('[data-asset-id="' + window.__vorneloTest.mediaList.entries().find((e) => e.name === name).id + '"]').click();
    const ids = new Set(allElements().map((e) => e.id));
    await press("media-insert");
    await until("insert " + name, () => allElements().some((e) => !ids.has(e.id)));
    await ui.idle();
    return allElements().find((e) => !ids.has(e.id));
  };
  // A probe on the monitor at a fraction of its width and height.
  const monitor = (fx, fy, colour, want, label) => {
    const c = $("frame-preview-canvas").getBoundingClientRect();
    return { x: Math.round(c.left + c.width * fx), y: Math.round(c.top + c.height * fy), colour, want, label };
  };
  // A clip selected with a click near its start, as a hand picks it.
  const selectClip = async (id) => {
    const r = ui.timeline.clipRect(id);
    await click({ x: Math.round(r.x + Math.min(20, r.w / 2)), y: Math.round(r.y + r.h / 2) });
    await until("selection of " + id, () => ui.state().selection.some((s) => s.elementId === id));
  };
  // A point in a clip's body at a fraction of its width, at least a few pixels in from its start.
  const clipPoint = (id, fx) => { const r = ui.timeline.clipRect(id); return { x: Math.round(r.x + Math.max(4, r.w * fx)), y: Math.round(r.y + r.h / 2) }; };
  // The native dialog the window shows (its buttons and where they are), once it has at least
  // `buttons` placed buttons.
  const dialog = async () => JSON.parse(await T({ op: "dialog" }));
  const shownDialog = async (what, buttons) => {
    let d = null;
    const least = buttons || 1;
    await until(what, async () => { d = await dialog(); return d.shown && d.buttons.length >= least && d.buttons.every((b) => b.w > 0); });
    return d;
  };
  // A click on a native dialog's button, again until the dialog has gone (a click that lands
  // before the dialog takes input is lost).
  const answer = async (label) => {
    for (let i = 0, now = await dialog(); now.shown; i++, now = await dialog()) {
      if (i === 12) throw new Error("the dialog did not take the click on " + label);
      const b = now.buttons.find((x) => x.label === label);
      if (!b) throw new Error("no button " + label + " in " + JSON.stringify(now));
      await sleep(150);
      await click({ x: Math.round(b.x + b.w / 2), y: Math.round(b.y + b.h / 2) });
      await sleep(150);
    }
  };
  return { T, ui, V: window.__vorneloTest, out, $, sleep, input, until, centreOf, click, centre, key, typeText, typeSentence, setField,
           inv, scene, allElements, press, drag, answered, sendToAssistant, shot, panel, make, insert, monitor, selectClip, clipPoint, dialog, shownDialog,
           answer };
}
