// The timeline's gestures, one object each: scrubbing the ruler, the rubber band, and moving,
// trimming, slipping (Alt) and rolling (the seam between two clips) clips. Each is made on the
// press, follows the pointer with move(x, y) and hands the app one editor command on
// release(); while it is active, place() says where a clip it holds is drawn.
// `g` is what they share: the timeline's state and geometry (`c`) and its hit tests (`hits`).
import * as EE from "../lib/edge_edits.js";
import * as M from "../lib/timeline_math.js";
import * as R from "./timeline_rows.js";

const { TRACK_FOR, TRIMMABLE, visible } = R;

// The ticks the pointer moved since the press.
function ticksSince(g, d, x) { return Math.round((x - d.x0) * M.TICKS / g.c.tl.view.pxPerSecond); }

// Where on the canvas the edge of a hit lies.
function cutX(g, hit) {
  return M.tickToX(hit.part === "end" ? hit.el.startTime + hit.el.duration : hit.el.startTime, g.c.tl.view);
}

// The ruler: the playhead follows the pointer from the press on.
function scrubGesture(g, x) {
  const { opts } = g.c, { scrubAt } = g.hits;
  opts.setPlayhead(scrubAt(x));
  return { mode: "scrub", active: true, move(mx) { opts.setPlayhead(scrubAt(mx)); }, release() {} };
}

// The rubber band over empty rows: selects the clips it crosses (added to the selection with
// Shift or Ctrl).
function bandGesture(g, x, y, add) {
  const { tl, opts, selected, rowY, rowH } = g.c;
  if (!add) opts.select([]);
  return {
    mode: "band", x0: x, y0: y, x, y, active: false, add,
    move(mx, my) { this.x = mx; this.y = my; },
    release() {
      const rects = [];
      const from = M.xToTick(Math.min(this.x0, this.x), tl.view), to = M.xToTick(Math.max(this.x0, this.x), tl.view);
      tl.rows.forEach((r, i) => {
        for (const e of visible(r.track.elements, from, to)) {
          rects.push({ id: e.id, trackId: r.track.id, x: M.tickToX(e.startTime, tl.view), y: rowY(i) + 3,
            w: e.duration * tl.view.pxPerSecond / M.TICKS, h: rowH(i) - 7 });
        }
      });
      const hits = M.bandHits(rects, this.x0, this.y0, this.x, this.y).map((r) => ({ trackId: r.trackId, elementId: r.id }));
      const base = this.add ? selected().filter((s) => !hits.some((h) => h.elementId === s.elementId)) : [];
      opts.select(base.concat(hits));
    },
  };
}

// What every clip gesture starts from.
function clipBase(x, y, hit) { return { x0: x, y0: y, active: false, hit, dt: 0, targetRow: null, newTrack: false }; }

// Moving the clips in `ids` by the same time, snapped on the pressed clip's edges; one clip
// alone may go to another row of its kind or to a new track below the rows.
function moveGesture(g, x, y, hit, ids) {
  const { tl, opts, scene, rowAt, rowY } = g.c, { snapTargets, snapped } = g.hits;
  const els = [];
  tl.rows.forEach((r) => { for (const e of r.track.elements) if (ids.has(e.id)) els.push({ el: e, track: r.track }); });
  return Object.assign(clipBase(x, y, hit), {
    mode: "move", ids, els, targets: snapTargets(ids),
    move(mx, my) {
      const el = hit.el;
      let dt = ticksSince(g, this, mx);
      const minStart = Math.min.apply(null, els.map((e) => e.el.startTime));
      if (minStart + dt < 0) dt = -minStart;
      dt += snapped([el.startTime + dt, el.startTime + el.duration + dt], this.targets);
      if (minStart + dt < 0) dt = -minStart;
      this.dt = dt;
      const row = rowAt(my);
      this.newTrack = my >= rowY(tl.rows.length) && ids.size === 1;
      this.targetRow = ids.size === 1 && row >= 0 && TRACK_FOR[el.type] === tl.rows[row].track.type ? row : null;
    },
    place(el, p) {
      if (!ids.has(el.id)) return;
      p.start = Math.max(0, el.startTime + this.dt);
      if (ids.size === 1 && this.targetRow !== null) p.row = this.targetRow;
    },
    release() {
      const el = hit.el, moves = [], createTracks = [];
      let target = null;
      if (this.newTrack) {
        const s = scene(), type = TRACK_FOR[el.type];
        const id = opts.uuid();
        const index = type === "audio" ? (s.tracks.overlay || []).length + 1 + (s.tracks.audio || []).length : 0;
        if (type === "video" || type === "text" || type === "audio") { createTracks.push({ id, type, index }); target = id; }
      } else if (this.targetRow !== null) target = tl.rows[this.targetRow].track.id;
      for (const { el: e, track } of els) {
        moves.push({ sourceTrackId: track.id, targetTrackId: ids.size === 1 && target ? target : track.id,
          elementId: e.id, newStartTime: Math.max(0, e.startTime + this.dt) });
      }
      if (moves.some((m, i) => m.newStartTime !== els[i].el.startTime || m.targetTrackId !== m.sourceTrackId))
        opts.apply({ type: "moveElements", payload: { moves, createTracks } });
    },
  });
}

// Trimming one edge of a clip (mode "trim-start" or "trim-end"), within what its media and the
// clip beside it allow; with `ripple` the clips after it follow.
function trimGesture(g, x, y, hit, other, gesture) {
  const { opts } = g.c, { snapTargets, snapped, frameTicks } = g.hits;
  const el = hit.el, bounds = EE.trimBounds(el, hit.part, other, gesture.ripple);
  return Object.assign(clipBase(x, y, hit), {
    mode: gesture.mode, ripple: gesture.ripple, ids: new Set([el.id]), bounds,
    newStart: el.startTime, newDuration: el.duration, targets: snapTargets(new Set([el.id])),
    move(mx) {
      const raw = ticksSince(g, this, mx), frame = frameTicks();
      if (this.mode === "trim-end") {
        let dur = el.duration + raw;
        dur += snapped([el.startTime + dur], this.targets);
        dur = Math.min(dur, bounds.maxDuration);
        this.newDuration = Math.max(Math.min(frame, el.duration), dur);
      } else {
        let start = el.startTime + raw;
        start += snapped([start], this.targets);
        const end = el.startTime + el.duration;
        start = Math.max(bounds.minStart, Math.min(start, end - frame));
        this.newStart = start; this.newDuration = end - start;
      }
    },
    place(e, p) {
      if (e.id !== el.id) return;
      if (this.mode === "trim-start") p.start = this.newStart;
      p.dur = this.newDuration;
    },
    release() {
      const cmd = EE.trimCommand(hit.track, el, this.mode === "trim-end" ? "end" : "start", this.newStart, this.newDuration,
        this.ripple, TRIMMABLE.has(el.type));
      if (cmd) opts.apply(cmd);
    },
  });
}

// Slipping (Alt on a clip's body): the media moves under the clip, which stays where it is.
function slipGesture(g, x, y, hit) {
  const { opts } = g.c;
  return Object.assign(clipBase(x, y, hit), {
    mode: "slip", ids: new Set([hit.el.id]),
    move(mx) { this.dt = ticksSince(g, this, mx); },
    release() {
      if (this.dt) opts.apply({ type: "slipClip", payload: { trackId: hit.track.id, elementId: hit.el.id, offsetTicks: -this.dt } });
    },
  });
}

// Rolling the cut between two touching clips: one grows as much as the other shrinks, within
// the media both hold; let go past that, the timeline says why it stopped.
function rollGesture(g, x, y, hit, other) {
  const { opts } = g.c, { snapTargets, snapped, frameTicks } = g.hits;
  const left = hit.part === "end" ? hit.el : other, right = hit.part === "end" ? other : hit.el;
  return Object.assign(clipBase(x, y, hit), {
    mode: "roll", ids: new Set(), left, right, trackId: hit.track.id, wanted: 0,
    room: EE.rollRoom(left, right, frameTicks()), targets: snapTargets(new Set([left.id, right.id])),
    move(mx) {
      let dt = ticksSince(g, this, mx);
      const cut = left.startTime + left.duration;
      dt += snapped([cut + dt], this.targets);
      this.wanted = dt;
      this.dt = Math.max(-this.room.earlier, Math.min(this.room.later, dt));
    },
    place(el, p) {
      if (el.id === left.id) p.dur = left.duration + this.dt;
      if (el.id === right.id) { p.start = right.startTime + this.dt; p.dur = right.duration - this.dt; }
    },
    release() {
      const why = EE.rollLimitText(left, right, frameTicks(), this.wanted, R.label);
      if (why && opts.status) opts.status(why, true);
      if (this.dt) opts.apply({ type: "rollEdit", payload: { trackId: this.trackId, elementId: left.id, secondElementId: right.id, offsetTicks: this.dt } });
    },
  });
}

// The gesture a press on a clip starts: on its body a move (a slip with Alt), on an edge a trim,
// or a roll on a seam. `ids` are the clips a move takes along.
function clipGesture(g, x, y, hit, ev, ids) {
  if (hit.part === "body") return ev.altKey ? slipGesture(g, x, y, hit) : moveGesture(g, x, y, hit, ids);
  const other = g.hits.neighbour(hit.track, hit.el, hit.part);
  const gesture = EE.edgeGesture(hit.part, !!other, x - cutX(g, hit), ev);
  return gesture.mode === "roll" ? rollGesture(g, x, y, hit, other) : trimGesture(g, x, y, hit, other, gesture);
}

export { scrubGesture, bandGesture, clipGesture, cutX };
