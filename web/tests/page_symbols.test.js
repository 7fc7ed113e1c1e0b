// Every character beyond plain ASCII that the page writes (in its scripts, markup and style,
// as such or as a \u escape) is drawn by a font installed on the system, so no symbol shows as
// an empty box: asked of fontconfig, as the web view's text does.
import assert from "node:assert";
import fs from "node:fs";
import path from "node:path";
import { execFileSync } from "node:child_process";

const web = process.argv[2];
// Characters the page holds but never draws, each with where it goes instead.
const NOT_DRAWN = new Map([
  [0x1f512, "the lock that starts a locked track's stored name; the name is shown without it"],
]);

function files(dir) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) { if (e.name !== "tests") out.push(...files(p)); }
    else if (/\.(js|html|css)$/.test(e.name)) out.push(p);
  }
  return out;
}

const used = new Map();  // code point -> first place
for (const file of files(web)) {
  const text = fs.readFileSync(file, "utf8");
  const note = (cp, at) => { if (!used.has(cp)) used.set(cp, path.relative(web, file) + ":" + (text.slice(0, at).split("\n").length)); };
  for (let i = 0; i < text.length;) {
    const cp = text.codePointAt(i);
    note(cp, i);
    i += cp > 0xffff ? 2 : 1;
  }
  for (const m of text.matchAll(/\\u\{([0-9a-fA-F]{1,6})\}|\\u([0-9a-fA-F]{4})/g)) note(parseInt(m[1] || m[2], 16), m.index);
}

function drawn(cp) {
  const hex = cp.toString(16);
  return execFileSync("fc-list", [":charset=" + hex, "family"], { encoding: "utf8" }).trim() !== "";
}

assert.ok(drawn(0x41), "fontconfig finds no font with the letter A");
const missing = [];
for (const [cp, at] of used) {
  if (cp < 0xa0 || NOT_DRAWN.has(cp)) continue;  // control characters are not drawn
  if (!drawn(cp)) missing.push("U+" + cp.toString(16).toUpperCase().padStart(4, "0") + " (" + String.fromCodePoint(cp) + ") at " + at);
}
assert.deepStrictEqual(missing, [], "characters no installed font draws:\n" + missing.join("\n"));
console.log("page symbols: " + Array.from(used.keys()).filter((cp) => cp >= 0xa0).length + " beyond ASCII, all drawn");
