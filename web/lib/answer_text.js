// The text of an answer's "project" member, cut out of the answer as the back end wrote it. The
// page sends this text back unchanged with the next edit, so the document's numbers never pass
// through a JavaScript number (a 1.0 stays 1.0) and the back end sees the bytes it wrote.
const structural = /["{}[\]]/g;

// The index just past the JSON value that starts at `start` (after any white space), or -1
// when the text ends first. Only strings and brackets need looking at: scalars between them
// end at the next comma or bracket, which the caller's structure decides.
function valueEnd(text, start) {
  let i = start;
  while (i < text.length && " \t\n\r".indexOf(text[i]) >= 0) i++;
  const c = text[i];
  if (c === '"') return stringEnd(text, i);
  if (c !== "{" && c !== "[") {
    let j = i;
    while (j < text.length && ",}] \t\n\r".indexOf(text[j]) < 0) j++;
    return j > i ? j : -1;
  }
  let depth = 0;
  structural.lastIndex = i;
  for (;;) {
    const m = structural.exec(text);
    if (!m) return -1;
    const ch = m[0];
    if (ch === '"') {
      const e = stringEnd(text, m.index);
      if (e < 0) return -1;
      structural.lastIndex = e;
    } else if (ch === "{" || ch === "[") {
      depth++;
    } else if (--depth === 0) {
      return m.index + 1;
    }
  }
}

// The index just past the string whose opening quote is at `at`.
function stringEnd(text, at) {
  let i = at + 1;
  for (;;) {
    const q = text.indexOf('"', i);
    if (q < 0) return -1;
    let bs = 0;
    while (text.charCodeAt(q - 1 - bs) === 92) bs++;
    if (bs % 2 === 0) return q + 1;
    i = q + 1;
  }
}

const head = '{"project":';

// The "project" text of an apply, undo or redo answer. The back end writes "project" first;
// an answer of another shape is read member by member.
function projectText(answer, parsed) {
  if (parsed && answer.startsWith(head)) {
    // The members after "project" are small: written again from the parsed answer, they
    // match the back end's text when they hold nothing that two writers could escape or
    // format apart (printable ASCII, no backslash), and then the project ends where they begin.
    const rest = {};
    let first = true, ok = true;
    for (const k in parsed) { if (first) { ok = k === "project"; first = false; } else rest[k] = parsed[k]; }
    const tail = JSON.stringify(rest);
    if (ok && /^[\x20-\x5b\x5d-\x7e]*$/.test(tail)) {
      const t = tail === "{}" ? "}" : "," + tail.slice(1);
      if (answer.endsWith(t)) return answer.slice(head.length, answer.length - t.length);
    }
  }
  if (answer.startsWith(head)) {
    const end = valueEnd(answer, head.length);
    if (end > 0) return answer.slice(head.length, end);
  }
  return memberText(answer, "project");
}

// The text of a top-level member of an object's text, or null.
function memberText(text, name) {
  const span = memberSpan(text, name);
  return span ? text.slice(span[0], span[1]) : null;
}

// The same text with one top-level member's value replaced by other JSON text; everything
// else stays byte for byte. Null when the member is not there.
function replaceMember(text, name, valueText) {
  const span = memberSpan(text, name);
  return span ? text.slice(0, span[0]) + valueText + text.slice(span[1]) : null;
}

// [start, end) of a top-level member's value, white space excluded, or null.
function memberSpan(text, name) {
  let i = text.indexOf("{");
  if (i < 0) return null;
  i++;
  for (;;) {
    while (i < text.length && ", \t\n\r".indexOf(text[i]) >= 0) i++;
    if (text[i] !== '"') return null;
    const keyEnd = stringEnd(text, i);
    if (keyEnd < 0) return null;
    const key = JSON.parse(text.slice(i, keyEnd));
    let j = keyEnd;
    while (j < text.length && text[j] !== ":") j++;
    const start = j + 1;
    const end = valueEnd(text, start);
    if (end < 0) return null;
    if (key === name) {
      let b = start;
      while (" \t\n\r".indexOf(text[b]) >= 0) b++;
      return [b, end];
    }
    i = end;
  }
}

// The JSON text of an apply request built around a kept project text.
function applyRequest(projectText, command, skipHistory) {
  return '{"args":{"project":' + projectText + ',"command":' + JSON.stringify(command) +
    (skipHistory ? ',"skipHistory":true' : "") + "}}";
}

export { projectText, memberText, replaceMember, valueEnd, applyRequest };
