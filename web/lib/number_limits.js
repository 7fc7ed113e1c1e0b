// The ranges of numbers a person types, one table for every field of the page, so that a field
// refuses what another refuses: times up to a day and speeds from 1/100 to 100 times (as the
// inspector's), picture sides up to the largest the monitor and the picture readers take, and
// frame rates a screen or a camera has.
const DAY_SECONDS = 24 * 3600;
const LIMITS = {
  // A clip's length in seconds.
  clipSeconds: { min: 0.1, max: DAY_SECONDS, unit: "seconds" },
  // A length that may be left at 0 (the natural length of what is made).
  optionalSeconds: { min: 0, max: DAY_SECONDS, unit: "seconds" },
  speed: { min: 0.01, max: 100 },
  side: { min: 1, max: 16384, whole: true, unit: "pixels" },
  frameRate: { min: 1, max: 240, unit: "frames a second" },
};

const DECIMAL = /^\s*\d+(\.\d+)?\s*$/;

// The number typed, or null when it is not a plain decimal within the range.
function read(text, limit) {
  const s = String(text === undefined || text === null ? "" : text);
  if (!DECIMAL.test(s)) return null;
  const v = parseFloat(s);
  if (limit.whole && !Number.isInteger(v)) return null;
  return v >= limit.min && v <= limit.max ? v : null;
}

// What to type instead, for the message of a refusal.
function hint(limit) {
  return "type " + (limit.whole ? "a whole number" : "a number") + (limit.unit ? " of " + limit.unit : "") +
    " from " + limit.min + " to " + limit.max;
}

// { value } or { error } for the field called `name`.
function check(name, text, limit) {
  const v = read(text, limit);
  if (v !== null) return { value: v };
  return { error: name + ": \u201c" + String(text === undefined || text === null ? "" : text).trim() + "\u201d is not a valid value: " + hint(limit) + "." };
}

// A frame rate ("30", "29.97", "30000/1001") within the frame-rate range, as the value it reads.
function rateValue(fps) {
  return fps && fps.denominator > 0 ? fps.numerator / fps.denominator : NaN;
}
function rateWithin(fps) {
  const v = rateValue(fps);
  return v >= LIMITS.frameRate.min && v <= LIMITS.frameRate.max;
}

export { LIMITS, DAY_SECONDS, read, hint, check, rateWithin };
