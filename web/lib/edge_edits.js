// What dragging a clip's edge or typing its trims does, as editor commands. An edge where the clip
// meets the next one trims that clip, leaving a gap (with Shift it ripples: the clips after it
// move with the edge); the cut itself rolls when it is grabbed on the seam or with Alt. A roll or
// a trim with no room left says why in words instead of sending an edit the editor refuses.
const TICKS = 1000000;
// Clips whose length is bound by their media (the others show a picture as long as asked).
const SOURCE_BOUND = new Set(["video", "audio"]);
// How near the cut the pointer must be, in pixels, to take the seam rather than one clip.
const SEAM_PX = 2;
// Clips closer than this meet at a cut.
const TOUCH = 1000;

function secondsText(t) { return (t / TICKS).toFixed(2) + " s"; }
function quoted(name) { return "\u201c" + name + "\u201d"; }

// What a press on an edge starts: "roll" on the seam between two clips or with Alt there,
// else a trim of the clip pressed ("trim-start" / "trim-end"), rippling with Shift.
function edgeGesture(part, hasNeighbour, pxFromCut, keys) {
  const k = keys || {};
  if (hasNeighbour && (Math.abs(pxFromCut) <= SEAM_PX || k.altKey)) return { mode: "roll" };
  return { mode: part === "end" ? "trim-end" : "trim-start", ripple: !!k.shiftKey };
}

// How far a trim may go: the end at most to the media's end and, at a cut without ripple, to
// the next clip; the start at least to the media's start and the end of the clip before it.
// Answers { minStart, maxDuration } for the clip's own edge.
function trimBounds(el, side, neighbour, ripple) {
  const bound = SOURCE_BOUND.has(el.type);
  if (side === "end") {
    let max = bound ? el.duration + (el.trimEnd || 0) : Infinity;
    if (neighbour && !ripple) max = Math.min(max, Math.max(el.duration, neighbour.startTime - el.startTime));
    return { maxDuration: max };
  }
  let min = bound ? el.startTime - (el.trimStart || 0) : -Infinity;
  if (neighbour && !ripple) min = Math.max(min, Math.min(el.startTime, neighbour.startTime + neighbour.duration));
  return { minStart: Math.max(0, min) };
}

// The trim as one edit: trimElement for the clip and, rippling, the clips after it on its track
// moved by as much as its end moved (a batch, one undo step). `trimmable` is false for kinds
// without trims. Answers the command, or null when nothing changes.
function trimCommand(track, el, side, newStart, newDuration, ripple, trimmable) {
  const p = { trackId: track.id, elementId: el.id, trimStart: el.trimStart || 0, trimEnd: el.trimEnd || 0 };
  const bound = SOURCE_BOUND.has(el.type);
  let shift = 0;
  if (side === "end") {
    p.duration = newDuration;
    if (bound) p.trimEnd = Math.max(0, (el.trimEnd || 0) - (newDuration - el.duration));
    shift = newDuration - el.duration;
  } else if (ripple) {
    // The clip stays where it starts; what it shows and the clips after it move.
    p.duration = newDuration;
    if (bound) p.trimStart = Math.max(0, (el.trimStart || 0) + (newStart - el.startTime));
    shift = newDuration - el.duration;
  } else {
    p.startTime = newStart; p.duration = newDuration;
    if (bound) p.trimStart = Math.max(0, (el.trimStart || 0) + (newStart - el.startTime));
  }
  if (!trimmable) { p.trimStart = 0; p.trimEnd = 0; }
  if (p.duration === el.duration && (p.startTime === undefined || p.startTime === el.startTime)) return null;
  const trim = { type: "trimElement", payload: p };
  if (!ripple || !shift) return trim;
  const end = el.startTime + el.duration;
  const updates = (track.elements || [])
    .filter((o) => o.id !== el.id && o.startTime >= end - TOUCH)
    .map((o) => ({ trackId: track.id, elementId: o.id, startTime: Math.max(0, o.startTime + shift) }));
  if (!updates.length) return trim;
  const move = { type: "updateElements", payload: { updates } };
  // Growing, the clips after it move out of the way first; shrinking, the trim goes first.
  return { type: "batch", payload: { commands: shift > 0 ? [move, trim] : [trim, move] } };
}

// How far the cut between `left` and `right` may roll, in ticks: each clip keeps at least a
// frame, and a clip bound by its media grows only into media it has.
function rollRoom(left, right, frame) {
  let later = right.duration - frame, earlier = left.duration - frame;
  if (SOURCE_BOUND.has(left.type)) later = Math.min(later, left.trimEnd || 0);
  if (SOURCE_BOUND.has(right.type)) earlier = Math.min(earlier, right.trimStart || 0);
  return { earlier: Math.max(0, earlier), later: Math.max(0, later) };
}

// Why the cut could not go as far as the pointer asked, in words, or null when it could.
function rollLimitText(left, right, frame, wanted, label) {
  const room = rollRoom(left, right, frame);
  const more = (t) => (t > 0 ? " (" + secondsText(t) + " more at most)." : ".");
  if (wanted > room.later) {
    const media = SOURCE_BOUND.has(left.type) && (left.trimEnd || 0) < right.duration - frame;
    return media ? "The cut cannot move later: " + quoted(label(left)) + " has no more media after its end" + more(room.later)
      : "The cut cannot move later: " + quoted(label(right)) + " would be shorter than a frame.";
  }
  if (-wanted > room.earlier) {
    const media = SOURCE_BOUND.has(right.type) && (right.trimStart || 0) < left.duration - frame;
    return media ? "The cut cannot move earlier: " + quoted(label(right)) + " has no more media before its start" + more(room.earlier)
      : "The cut cannot move earlier: " + quoted(label(left)) + " would be shorter than a frame.";
  }
  return null;
}

// The inspector's "Trim start" or "Trim end" set to `value`: the clip shows that much less (or
// more) of its media and is as much shorter (or longer) on the timeline, at its speed; its start
// stays. `rate` is media ticks per timeline tick. Answers { command } or { error }.
function typedTrim(ref, el, key, value, rate, frame) {
  const r = rate > 0 && isFinite(rate) ? rate : 1;
  const before = el[key] || 0;
  const duration = Math.round(el.duration - (value - before) / r);
  const most = before + Math.floor((el.duration - frame) * r);
  if (duration < frame)
    return { error: (key === "trimStart" ? "Trim start" : "Trim end") + ": at most " + secondsText(Math.max(0, most)) +
      ", or the clip would be shorter than a frame." };
  const p = Object.assign({}, ref, { trimStart: el.trimStart || 0, trimEnd: el.trimEnd || 0, duration });
  p[key] = value;
  return { command: { type: "trimElement", payload: p } };
}

export { SEAM_PX, SOURCE_BOUND, edgeGesture, trimBounds, trimCommand, rollRoom, rollLimitText, typedTrim };
