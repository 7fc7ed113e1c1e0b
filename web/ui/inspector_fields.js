// The inspector's rows: a value shown, and inputs that apply on Enter or when they lose focus
// after their check (a value refused is said through the status line and nothing is sent).
import { el } from "./dialogs.js";

// The row makers for one inspector; `api.status` says what was refused.
function inspectorFields(api) {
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

  // A number typed within [min, max]; anything else is refused with a message.
  function number(grid, name, id, value, min, max, apply) {
    input(grid, name, id, String(value), (s) => {
      if (!/^\s*-?\d+(\.\d+)?\s*$/.test(s)) return null;
      const v = parseFloat(s);
      return v >= min && v <= max ? v : null;
    }, apply, "type a number from " + min + " to " + max);
  }

  return { field, input, number };
}

// A value as a row shows it: objects as (shortened) JSON, nothing as a dash.
function fmt(v) {
  if (v === null || v === undefined) return "—";
  if (typeof v === "object") { const s = JSON.stringify(v); return s.length > 60 ? s.slice(0, 57) + "…" : s; }
  return String(v);
}

export { inspectorFields, fmt };
