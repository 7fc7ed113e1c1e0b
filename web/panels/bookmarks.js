// Panel: the active scene's bookmarks, to jump to, rename, move and remove.
import * as panels from "../lib/panels.js";
import * as M from "../lib/timeline_math.js";
import { el, prompt } from "../ui/dialogs.js";

panels.register({
  id: "bookmarks", title: "Bookmarks", order: 20,
  mount(host, api) {
    const list = el("ul", { class: "list", id: "bookmark-list" });
    host.appendChild(el("div", { class: "section-title" }, "Bookmarks (M adds one at the playhead)"));
    host.appendChild(list);
    const fill = () => {
      list.textContent = "";
      const s = api.scene();
      const fps = api.fps();
      for (const b of (s && s.bookmarks) || []) {
        const li = el("li");
        li.appendChild(el("span", { onclick: () => api.setPlayhead(b.time) }, M.timecode(b.time, fps) + "  " + (b.note || b.label || "")));
        li.appendChild(el("button", { type: "button", onclick: async () => {
          const note = await prompt("Rename bookmark", "Note", b.note || "");
          if (note !== null) api.apply({ type: "renameBookmark", payload: { time: b.time, note } });
        } }, "Rename"));
        li.appendChild(el("button", { type: "button", onclick: async () => {
          const t = await prompt("Move bookmark", "New time", M.timecode(b.time, fps), (v) => (M.parseTime(v, fps) === null ? "Not a time: use HH:MM:SS:FF or seconds." : null));
          if (t !== null) api.apply({ type: "moveBookmark", payload: { fromTime: b.time, toTime: M.parseTime(t, fps) } });
        } }, "Move"));
        li.appendChild(el("button", { type: "button", class: "danger", onclick: () => api.apply({ type: "removeBookmark", payload: { time: b.time } }) }, "Remove"));
        list.appendChild(li);
      }
      if (!list.children.length) list.appendChild(el("li", { class: "muted" }, "No bookmarks in this scene."));
    };
    api.on("project", fill);
    fill();
  },
});
