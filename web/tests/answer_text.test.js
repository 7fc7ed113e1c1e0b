// The project text cut out of answers must be exactly the bytes the back end wrote.
import assert from "node:assert";
import * as at from "../lib/answer_text.js";

const projects = [
  '{"a":1.0,"b":1,"c":-0.0,"d":1e+300}',
  '{"s":"brace } and ] and { inside","t":"quote \\" then }","u":"ends in backslash \\\\"}',
  '{"nested":[{"x":[[],{}]},"]"],"empty":{}}',
  '{"unicode":"\u00e9\u2028\ud83d\udd12","esc":"\\u0000\\n"}',
];
const tails = [
  ',"canUndo":true,"canRedo":false}',
  ',"selection":{"selectedElements":[{"trackId":"t}","elementId":"e\\""}],"selectedKeyframes":[],"keyframeSelectionAnchor":null,"selectedMaskPoints":null},"createdSceneId":"s","canUndo":false,"canRedo":true}',
];
for (const p of projects) {
  for (const t of tails) {
    const answer = '{"project":' + p + t;
    assert.strictEqual(at.projectText(answer), p, answer);
    JSON.parse(answer);  // the fixtures are valid JSON
  }
  // "project" not first, and white space the back end never writes, still found.
  const other = '{ "canUndo" : true , "selection" : {"a":"{"} , "project" : ' + p + ' }';
  assert.strictEqual(at.projectText(other), p);
}
assert.strictEqual(at.projectText('{"canUndo":true}'), null);
assert.strictEqual(at.projectText('{"project":{"a":"unterminated'), null);

// A request built around a kept text carries it unchanged, numbers and all.
const kept = '{"params":{"f":1.0,"i":1,"big":12345678901234567890}}';
const body = at.applyRequest(kept, { type: "addText", payload: { content: "é" } }, false);
assert.strictEqual(at.memberText(at.memberText(body, "args"), "project"), kept);
assert.deepStrictEqual(JSON.parse(body).args.command, { type: "addText", payload: { content: "é" } });
assert.strictEqual(JSON.parse(at.applyRequest(kept, {}, true)).args.skipHistory, true);
console.log("answer_text: ok");
// Renaming inside the kept text touches the name only.
{
  const doc = '{"metadata":{"duration":1.0,"id":"p","name":"Old \\"one\\""},"scenes":[{"x":1.50}]}';
  const meta = at.memberText(doc, "metadata");
  const renamed = at.replaceMember(doc, "metadata", at.replaceMember(meta, "name", JSON.stringify("New {name}")));
  assert.strictEqual(renamed, '{"metadata":{"duration":1.0,"id":"p","name":"New {name}"},"scenes":[{"x":1.50}]}');
  assert.strictEqual(at.replaceMember(doc, "nothing", "1"), null);
  console.log("answer_text rename: ok");
}
// With the parsed answer at hand the tail is matched, not scanned; it must cut the same text,
// also where the tail is one a second writer could write differently (then the scan decides).
{
  const tricky = [
    ',"canUndo":true,"canRedo":false}',
    ',"selection":{"selectedElements":[{"trackId":"t","elementId":"e"}],"selectedKeyframes":[],"keyframeSelectionAnchor":null,"selectedMaskPoints":null},"canUndo":true,"canRedo":false}',
    ',"selection":{"selectedElements":[{"trackId":"t\\u00e9","elementId":"\\"canUndo\\":true"}],"selectedKeyframes":[1.0],"keyframeSelectionAnchor":null,"selectedMaskPoints":null},"createdSceneId":"s","canUndo":false,"canRedo":true}',
    ',"createdSceneId":"\\/x","canUndo":true,"canRedo":true}',
  ];
  for (const p of projects) for (const t of tricky) {
    const answer = '{"project":' + p + t;
    assert.strictEqual(at.projectText(answer, JSON.parse(answer)), p, answer);
  }
  console.log("answer_text tail: ok");
}
