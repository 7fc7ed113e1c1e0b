// Which waveform a clip shows and which stretch of it: the resolution for a zoom, and the
// buckets under each column of the source the back end's time model says the clip plays there.
const TICKS = 1000000;
const MIN_RATE = 4, MAX_RATE = 64;  // buckets per second, powers of two

// About one bucket per two pixels, in a few fixed steps so that zooming reuses outlines.
function resolution(pxPerSecond) {
  let r = MIN_RATE;
  while (r < MAX_RATE && r < pxPerSecond / 2) r *= 2;
  return r;
}

// The clip-local times [from, to) that the columns [left, right) of a clip drawn at x with
// width w show, for the start and duration it is drawn with: while a trim is dragged the
// columns show what the clip plays at their times now.
function localSpan(el, start, dur, x, w, left, right) {
  const per = dur / Math.max(1, w), at = start - el.startTime;
  return { from: at + (left - x) * per, to: at + (right - x) * per };
}

// The outline's values for `n` columns over the local times of `span`: the largest bucket of
// the source that the clip's pieces play under each column (clip_source_pieces: [localFrom,
// localTo, sourceFrom, sourceTo], in local order, a reversed piece running down); 0 where no
// piece plays (a frozen or held frame) and past the file's end.
function columns(peaks, perSecond, pieces, span, n) {
  const out = new Float32Array(Math.max(0, n));
  const step = (span.to - span.from) / Math.max(1, n);
  const bucket = (s) => (s / TICKS) * perSecond;
  let first = 0;
  for (let i = 0; i < n; i++) {
    const a = span.from + i * step, b = a + step;
    while (first < pieces.length && pieces[first][1] <= a) first++;
    let m = 0;
    for (let k = first; k < pieces.length && pieces[k][0] < b; k++) {
      const [lf, lt, sf, st] = pieces[k];
      const at = (l) => sf + ((st - sf) * (l - lf)) / (lt - lf);
      const s0 = at(Math.max(a, lf)), s1 = at(Math.min(b, lt));
      const lo = Math.floor(bucket(Math.min(s0, s1))), hi = Math.max(lo + 1, Math.ceil(bucket(Math.max(s0, s1))));
      for (let q = Math.max(0, lo); q < hi && q < peaks.length; q++) if (peaks[q] > m) m = peaks[q];
    }
    out[i] = m;
  }
  return out;
}

export { resolution, localSpan, columns, MIN_RATE, MAX_RATE };
