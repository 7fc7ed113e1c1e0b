// The Help entry: the keys of the editor and the program's version.
import * as dialogs from "./dialogs.js";

const { el } = dialogs;

// The keys as the editor reads them (app.js), while the timeline or the monitor has the focus.
const KEYS = [
  ["Space", "Play or pause"],
  ["S", "Split at the playhead"],
  ["Delete, Backspace", "Delete the selected clips"],
  ["Ctrl+D", "Duplicate the selected clips"],
  ["Ctrl+Z", "Undo"],
  ["Ctrl+Shift+Z, Ctrl+Y", "Redo"],
  ["M", "Bookmark at the playhead"],
  ["\u2190 \u2192", "One frame back or on"],
  ["Shift+\u2190 \u2192", "One second back or on"],
  ["Home", "To the start"],
  ["+, -", "Zoom the timeline in or out"],
  ["Alt+drag", "Slip a clip's media inside it"],
  ["Double click", "Edit a title's text"],
  ["Escape", "Close the open dialog (Export, Help, a question: as its Cancel)"],
];

function mount(invoke, button) {
  let version = null;
  button.addEventListener("click", async () => {
    if (version === null) {
      try { version = await invoke("app_version", {}); } catch (e) { version = ""; }
    }
    dialogs.open((d, close) => {
      d.id = "help-dialog";
      d.appendChild(el("h2", {}, "Help"));
      d.appendChild(el("p", { id: "help-version" }, "Vornelo" + (version ? " " + version : "")));
      const table = el("table", { id: "help-keys" });
      for (const [keys, what] of KEYS) {
        const tr = el("tr");
        tr.append(el("td", { class: "help-key" }, keys), el("td", {}, what));
        table.appendChild(tr);
      }
      d.appendChild(table);
      const a = el("div", { class: "actions" });
      const ok = el("button", { type: "button", id: "help-close", class: "primary", onclick: () => close() }, "Close");
      a.appendChild(ok);
      d.appendChild(a);
      ok.focus();
    });
  });
}

export { mount as mountHelp };
