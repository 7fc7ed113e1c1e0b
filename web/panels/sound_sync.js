// Sync by audio: the offsets of the assets selected in the media panel (multicam_sync_offsets),
// listed, and an undoable edit that lines up their clips on the timeline.
import * as T from "../lib/frame_sound_tools.js";
import * as mediaList from "../lib/media_list.js";
import { el } from "../ui/dialogs.js";
import { userText } from "../ui/user_text.js";

// `say(text, isError)` is the panel's status line; `paint()` lets the page draw before a wait.
function soundSync(api, say, paint) {
  const syncB = el("button", { type: "button", id: "sync-audio", onclick: () => sync() }, "Sync by audio");
  const alignB = el("button", { type: "button", id: "sync-align", onclick: () => align() }, "Align");
  const offsets = el("ul", { class: "list", id: "sync-offsets" });
  const row = el("div", { class: "row" });
  row.appendChild(syncB);
  row.appendChild(alignB);
  alignB.disabled = true;
  let lastSync = null;

  async function sync() {
    const ids = mediaList.ready() ? mediaList.selectedIds() : [];
    const entries = mediaList.ready() ? mediaList.entries() : [];
    const chosen = ids.map((id) => entries.find((x) => x.id === id)).filter((x) => x && x.localPath);
    offsets.textContent = "";
    lastSync = null;
    alignB.disabled = true;
    if (chosen.length < 2) { say("Select two or more assets in the Media panel (Ctrl+click).", true); return; }
    say("Comparing the sound of " + chosen.length + " recordings\u2026");
    await paint();
    try {
      const r = await api.invoke("multicam_sync_offsets", { args: { mediaPaths: chosen.map((x) => x.localPath) } });
      const map = {};
      chosen.forEach((x, i) => {
        map[x.id] = r.offsetsSeconds[i];
        const li = el("li", { class: "sync-offset" }, x.name + ": " + T.offsetText(r.offsetsSeconds[i]));
        li.dataset.assetId = x.id;
        offsets.appendChild(li);
      });
      lastSync = { ids: chosen.map((x) => x.id), offsets: map };
      alignB.disabled = false;
      say("");
    } catch (err) {
      say(userText(err), true);
    }
  }

  function align() {
    if (!lastSync) return;
    const s = api.scene();
    const placed = [];
    const tracks = [s.tracks.main].concat(s.tracks.overlay || [], s.tracks.audio || []);
    for (const t of tracks) for (const e of (t && t.elements) || [])
      if (e.mediaId && lastSync.ids.includes(e.mediaId)) placed.push({ assetId: e.mediaId, trackId: t.id, element: e });
    const cmd = T.syncMoves(placed, lastSync.ids, lastSync.offsets);
    if (!cmd) { say(placed.length ? "Already aligned." : "None of these assets is on the timeline.", !placed.length); return; }
    api.apply(cmd);
    say("Aligned " + cmd.payload.moves.length + " clips.");
  }

  return { row, offsets };
}

export { soundSync };
