// What the back end's time model makes of the open scene's clips (clip_source_pieces): the
// stretches of source each clip plays and the rate it plays at, so that the outlines and the
// inspector show what the picture and the sound play. Asked again when the project changes or a
// file's length becomes known (a loop wraps within it); until the answer comes the last one
// stands.
import * as analysisMarks from "../lib/analysis_marks.js";

let api = null, clips = new Map(), asked = null, busy = false;
const durations = {};  // mediaId → ticks, from the outlines
let known = 0, askedKnown = 0;
const listeners = [];

function refresh() {
  const project = api && api.project();
  if (!project || busy || (project === asked && known === askedKnown)) return;
  asked = project;
  askedKnown = known;
  busy = true;
  const scene = api.scene && api.scene();
  api.invoke("clip_source_pieces", { args: { project, sceneId: scene ? scene.id : null, mediaDurations: Object.assign({}, durations) } })
    .then((answer) => {
      clips = new Map(Object.entries(answer.clips || {}));
      for (const f of listeners) f();
    })
    .catch(() => {})
    .finally(() => { busy = false; if (api.project() !== asked || known !== askedKnown) refresh(); });
}

// A clip's { rate, pieces }, or null while it is not known.
function of(elementId) {
  refresh();
  return clips.get(elementId) || null;
}

function mediaDuration(mediaId, ticks) {
  if (!mediaId || !(ticks > 0) || durations[mediaId] === ticks) return;
  durations[mediaId] = ticks;
  known++;
  refresh();
}

export const clipTimes = { of, mediaDuration, use: (a) => { api = a; }, onReady: (f) => { listeners.push(f); } };
// Analysis marks (silences, scene cuts) sit where the clip plays their media time.
if (analysisMarks) analysisMarks.usePieces(of);
