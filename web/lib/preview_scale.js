// How large the monitor draws while playing. A frame that would miss its slot is drawn at half
// or a quarter of the monitor's size instead (the back end scales the effects with it, so the
// picture is the same, only softer): the play keeps the project's rate. Frames drawn with time
// to spare bring the size back up a step, but never to a size that fell behind in this play.
// Paused, the monitor draws at its full size whatever the level.
const DEEPEST = 2;  // a quarter
const FRACTIONS = ["", "\u00bd", "\u00bc"];
// Late: at least LATE of the last WINDOW frames drawn left frames of the project out.
const WINDOW = 8, LATE = 3;
// Calm: CALM frames in a row, none left out, each drawn in under SPARE of its slot.
const CALM = 45, SPARE = 0.4;

// A play's start: at the level the last play ended at, every size allowed again.
function start(level) {
  return { level: Math.max(0, Math.min(DEEPEST, level | 0)), recent: [], calm: 0, floor: 0 };
}

// After a frame drawn while playing: `skipped`, the project's frames between it and the one
// drawn before; `took`, the time from asking for it to its being on the canvas; `slot`, one
// frame of the project (ms). The next state; its level is the size the next frame is asked at.
function next(st, skipped, took, slot) {
  const recent = st.recent.concat(skipped > 0 ? 1 : 0).slice(-WINDOW);
  const late = recent.reduce((a, b) => a + b, 0);
  if (late >= LATE && st.level < DEEPEST) {
    // This size fell behind: not again in this play.
    return { level: st.level + 1, recent: [], calm: 0, floor: st.level + 1 };
  }
  const calm = skipped === 0 && took < slot * SPARE ? st.calm + 1 : 0;
  if (calm >= CALM && st.level > st.floor) return { level: st.level - 1, recent: [], calm: 0, floor: st.floor };
  return { level: st.level, recent, calm, floor: st.floor };
}

// The size asked for at a level: the monitor's size halved once a level, the aspect kept.
function sizeAt(size, level) {
  const k = Math.pow(2, level || 0);
  return { width: Math.max(1, Math.round(size.width / k)), height: Math.max(1, Math.round(size.height / k)) };
}

// What the monitor says of a level: nothing at full size.
function label(level) { return level > 0 ? "Preview at " + FRACTIONS[Math.min(level, DEEPEST)] : ""; }

export { start, next, sizeAt, label, DEEPEST };
