// Where the scene's sound is on the page's clock: the audio context's time being heard now, and
// the page time (performance.now()) at which a context time is heard.

// The context time being heard now: from the output's own time stamp where the engine gives
// one that agrees with its clock, else the context's time less its output latency. (An
// engine may give a stamp whose context time never moves; read as it is, every block would
// be placed earlier than the one before it by the time between their arrivals.)
function heardAt(ctx, now) {
  const ts = ctx.getOutputTimestamp ? ctx.getOutputTimestamp() : null;
  if (ts && ts.performanceTime > 0 && ts.contextTime > 0) {
    const heard = ts.contextTime + (now - ts.performanceTime) / 1000;
    if (heard <= ctx.currentTime + 0.01 && ctx.currentTime - heard < 0.5) return { heard, stamp: true };
  }
  return { heard: ctx.currentTime - (ctx.outputLatency || ctx.baseLatency || 0), stamp: false };
}
// The page's clock (performance.now()) at which the sound placed at context time `t` is heard.
function wallAt(ctx, t) {
  const now = performance.now();
  return now + (t - heardAt(ctx, now).heard) * 1000;
}

export { heardAt, wallAt };
