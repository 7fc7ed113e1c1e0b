// In-page dialogs: confirmation, a one-line prompt with a check, and a free-form dialog.
const overlay = () => document.getElementById("overlay");

// Escape leaves the dialog on screen the way its own way out does: `build` may set
// `d.onEscape` (a question's Cancel answers no); without one, Escape closes it.
let escapeHandler = null;
function open(build) {
  const o = overlay();
  o.textContent = "";
  const d = document.createElement("div");
  d.className = "dialog";
  o.appendChild(d);
  o.classList.remove("hidden");
  const close = () => {
    o.classList.add("hidden");
    o.textContent = "";
    if (escapeHandler === onKey) { document.removeEventListener("keydown", onKey, true); escapeHandler = null; }
  };
  function onKey(ev) {
    if (ev.key !== "Escape" || o.classList.contains("hidden") || !o.contains(d)) return;
    ev.preventDefault();
    ev.stopPropagation();
    (d.onEscape || close)();
  }
  if (escapeHandler) document.removeEventListener("keydown", escapeHandler, true);
  escapeHandler = onKey;
  document.addEventListener("keydown", onKey, true);
  build(d, close);
  return close;
}

function el(tag, attrs, text) {
  const e = document.createElement(tag);
  for (const k in attrs || {}) {
    if (k === "class") e.className = attrs[k]; else if (k.startsWith("on")) e.addEventListener(k.slice(2), attrs[k]);
    else e.setAttribute(k, attrs[k]);
  }
  if (text !== undefined) e.textContent = text;
  return e;
}

// A symbol drawn by the page itself ("play", "pause"), not a character a font may lack.
function glyph(kind) {
  const g = document.createElement("span");
  g.className = "glyph " + kind;
  g.setAttribute("aria-hidden", "true");
  return g;
}
// A button's content: a symbol, then its text (when it has one).
function setGlyph(button, kind, text) {
  button.replaceChildren(glyph(kind));
  if (text) button.append(" " + text);
  button.dataset.glyph = kind;
}

function confirm(title, message, okLabel) {
  return new Promise((resolve) => {
    open((d, close) => {
      d.appendChild(el("h2", {}, title));
      d.appendChild(el("p", {}, message));
      const a = el("div", { class: "actions" });
      const done = (v) => { close(); resolve(v); };
      d.onEscape = () => done(false);
      a.appendChild(el("button", { type: "button", id: "dialog-cancel", onclick: () => done(false) }, "Cancel"));
      const ok = el("button", { type: "button", class: "danger", id: "dialog-ok", onclick: () => done(true) }, okLabel || "OK");
      a.appendChild(ok);
      d.appendChild(a);
      ok.focus();
    });
  });
}

// check(text) answers an error text or null; resolves with the text, or null when cancelled.
function prompt(title, label, value, check) {
  return new Promise((resolve) => {
    open((d, close) => {
      d.appendChild(el("h2", {}, title));
      const f = el("form", { class: "stack" });
      f.appendChild(el("label", { for: "dialog-input" }, label));
      const input = el("input", { id: "dialog-input", autocomplete: "off" });
      input.value = value || "";
      const err = el("div", { class: "error-text" });
      f.appendChild(input);
      f.appendChild(err);
      const a = el("div", { class: "actions" });
      const cancel = () => { close(); resolve(null); };
      d.onEscape = cancel;
      a.appendChild(el("button", { type: "button", onclick: cancel }, "Cancel"));
      a.appendChild(el("button", { type: "submit", class: "primary", id: "dialog-ok" }, "OK"));
      f.appendChild(a);
      f.addEventListener("submit", (ev) => {
        ev.preventDefault();
        const msg = check ? check(input.value) : null;
        if (msg) { err.textContent = msg; input.classList.add("invalid"); return; }
        close();
        resolve(input.value);
      });
      d.appendChild(f);
      // Also once the click that opened the dialog is over: removing a focused control (the
      // button of a dialog this one replaces) moves focus to the page after this runs.
      const take = () => { input.focus(); input.select(); };
      take();
      setTimeout(take, 0);
    });
  });
}

function isOpen() { return !overlay().classList.contains("hidden"); }

// A colour input opens the toolkit's own chooser, a window of its own over the page. A click
// meant for it (as it appears, or the press of its "Select" as it goes) is not the page's: from
// the click that opens it until a moment after the page has the focus back, the timeline takes
// no press. Should the chooser not take the focus, the wait ends on its own.
const chooser = { opening: 0, open: false, after: 0 };
if (typeof document !== "undefined" && document.addEventListener) {
  document.addEventListener("click", (ev) => {
    if (ev.target && ev.target.tagName === "INPUT" && ev.target.type === "color") chooser.opening = performance.now() + 1000;
  }, true);
  window.addEventListener("blur", () => { if (performance.now() < chooser.opening) chooser.open = true; });
  const back = () => {
    if (!chooser.open) return;
    chooser.open = false;
    chooser.opening = 0;
    chooser.after = performance.now() + 400;
  };
  window.addEventListener("focus", back);
  document.addEventListener("change", (ev) => { if (ev.target && ev.target.type === "color") back(); }, true);
}
function chooserOwnsClicks() {
  const now = performance.now();
  return chooser.open || now < chooser.opening || now < chooser.after;
}

// Whether any modal layer is on screen: this overlay or a dialog with a layer of its own (the
// export dialog). While one is, it takes every key.
function anyOpen() { return !!document.querySelector(".overlay:not(.hidden)"); }

// Whether the editing keys are the editor's: the focus is on the timeline or the monitor, or
// on nothing in particular (a click on a part of the page that takes no focus).
function editorFocused() {
  const a = document.activeElement;
  if (!a || a === document.body || a === document.documentElement) return true;
  return !!(a.closest && a.closest("#timeline, #preview"));
}

export { open, confirm, prompt, el, glyph, setGlyph, isOpen, anyOpen, editorFocused, chooserOwnsClicks };
