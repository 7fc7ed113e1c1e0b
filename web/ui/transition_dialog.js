// The Transition dialog: the kind of transition (the catalogue's rows) and its length in seconds
// (0.1 to 10), checked before `apply(type, seconds)` is called.
import * as dialogs from "./dialogs.js";

const { el, open } = dialogs;

// `rowsList` are the transitions offered, `type` the one chosen first (a cross dissolve by default).
function transitionDialog(rowsList, type, apply) {
  open((d, close) => {
    d.id = "transition-dialog";
    d.appendChild(el("h2", {}, "Transition"));
    const form = el("form", { class: "stack" });
    form.appendChild(el("label", { for: "transition-type" }, "Transition"));
    const pick = el("select", { id: "transition-type" });
    for (const r of rowsList) {
      const o = el("option", { value: r.id }, r.label);
      if (r.id === (type || "cross-dissolve")) o.selected = true;
      pick.appendChild(o);
    }
    form.appendChild(pick);
    form.appendChild(el("label", { for: "transition-seconds" }, "Length in seconds"));
    const secs = el("input", { id: "transition-seconds", value: "0.5", autocomplete: "off" });
    form.appendChild(secs);
    const err = el("div", { class: "error-text", id: "transition-error" });
    form.appendChild(err);
    const a = el("div", { class: "actions" });
    a.appendChild(el("button", { type: "button", onclick: () => close() }, "Cancel"));
    a.appendChild(el("button", { type: "submit", class: "primary", id: "transition-ok" }, "Apply"));
    form.appendChild(a);
    form.addEventListener("submit", (ev) => {
      ev.preventDefault();
      const s = Number(secs.value);
      if (!/^\s*\d+(\.\d+)?\s*$/.test(secs.value) || !(s > 0) || s > 10) { err.textContent = "Type a length from 0.1 to 10 seconds."; return; }
      close();
      apply(pick.value, s);
    });
    d.appendChild(form);
    setTimeout(() => secs.focus(), 0);
  });
}

export { transitionDialog };
