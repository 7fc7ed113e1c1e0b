// The track headers beside the timeline's canvas: each row's name and kind, its muted and hidden
// flags, and its Lock and Solo buttons; built again only when the rows or their scroll change.
import * as R from "./timeline_rows.js";

const { RULER, isLocked, trackName } = R;

// `c` is the timeline's shared state (timeline.js); answers renderHeaders().
function timelineHeaders(c) {
  const { headers, tl, opts, rowH, rowY } = c;
  let headerKey = "";

  function renderHeaders() {
    const rows = tl.rows;
    const key = rows.map((r, i) => r.track.id + "|" + r.track.name + "|" + r.track.muted + "|" + r.track.hidden + "|" + rowH(i)).join(";") + "@" + tl.scrollY;
    if (key === headerKey) return;
    headerKey = key;
    headers.textContent = "";
    const top = document.createElement("div");
    top.className = "track-header";
    top.style.top = "0px"; top.style.height = RULER + "px";
    top.innerHTML = '<span class="tname muted small">Tracks</span>';
    headers.appendChild(top);
    rows.forEach((r, i) => {
      const y = rowY(i);
      if (y + rowH(i) < RULER || y > c.height) return;
      const h = document.createElement("div");
      h.className = "track-header" + (r.group === "main" ? " main" : "");
      h.style.top = y + "px"; h.style.height = rowH(i) + "px";
      h.dataset.trackId = r.track.id;
      const name = trackName(r.track);
      const locked = isLocked(r.track);
      const nm = document.createElement("span");
      nm.className = "tname"; nm.textContent = name; nm.title = name;
      const kind = document.createElement("span");
      kind.className = "tkind"; kind.textContent = r.group === "main" ? "main" : r.track.type;
      h.appendChild(nm); h.appendChild(kind);
      if (r.track.muted) { const f = document.createElement("span"); f.className = "flag"; f.textContent = "muted"; h.appendChild(f); }
      if (r.track.hidden) { const f = document.createElement("span"); f.className = "flag"; f.textContent = "hidden"; h.appendChild(f); }
      const lock = document.createElement("button");
      lock.type = "button"; lock.className = "track-lock" + (locked ? " toggle on" : "");
      lock.textContent = locked ? "Unlock" : "Lock"; lock.title = locked ? "Unlock the track" : "Lock the track";
      lock.addEventListener("click", () => opts.apply({ type: "lockTrack", payload: { trackId: r.track.id, locked: !locked } }));
      const solo = document.createElement("button");
      solo.type = "button"; solo.className = "track-solo"; solo.textContent = "S"; solo.title = "Solo: mute every other track's clips";
      solo.addEventListener("click", () => opts.apply({ type: "soloTrack", payload: { trackId: r.track.id } }));
      h.appendChild(lock); h.appendChild(solo);
      headers.appendChild(h);
    });
  }

  return renderHeaders;
}

export { timelineHeaders };
