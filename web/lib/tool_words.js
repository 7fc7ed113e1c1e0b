// The panel's words for a step of each of the assistant's tools, as the back end's tool table
// holds them (list_agent_tools). The table is read once, when the panel opens; until then, and
// for a tool without words, a step shows its planned action in the short key=value form.
const pages = new Map();

// Takes the table's rows: [{name, page}].
export function useToolWords(rows) {
  for (const r of Array.isArray(rows) ? rows : [])
    if (r && typeof r.name === "string" && typeof r.page === "string") pages.set(r.name, r.page);
}

// Reads the table through `invoke` (the back end's command call); a failed read is tried again
// at the next call.
let reading = null;
export function readToolWords(invoke) {
  if (!reading) reading = Promise.resolve().then(() => invoke("list_agent_tools", {})).then(useToolWords, () => { reading = null; });
  return reading;
}

// A hole of the words: {#key} a number, {+key} a signed number, {=key} the short key=value form
// without its key, {key} the value as text.
const HOLE = /\{([#+=]?)([A-Za-z][A-Za-z0-9_]*)\}/g;

// The words for a step of `tool` with the parameters `p`, or null when the tool has none. Of the
// alternatives ("|"), the first whose keys are all in `p`, else the last. fill(form, value, key)
// writes one hole.
export function toolWords(tool, p, fill) {
  const page = pages.get(tool);
  if (page === undefined) return null;
  const options = page.split("|");
  const chosen = options.find((o) => [...o.matchAll(HOLE)].every((m) => m[2] in p)) || options[options.length - 1];
  return chosen.replace(HOLE, (_, form, key) => fill(form, p[key], key));
}
