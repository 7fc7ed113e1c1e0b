// Files in the texts a person reads. The back end's messages name files by the paths it used:
// an imported file kept in the project's media folder under its asset id, the temporary copy an
// import is probed through, a proxy in the cache, the partial an export writes beside its
// output. What is shown names each file as the person knows it instead: the media's own name,
// else the file's name (a partial by the output it becomes).
// "{output}.{job id}.partial.{ext}" is the output while it is written.
const PARTIAL = /^(.+)\.[^./]+\.partial\.[A-Za-z0-9]+$/;
// The same standing without its folder, as a word of the text.
const BARE_PARTIAL = /([^\s/"'\u201c\u201d\u2018\u2019()[\]<>\u2026]+)\.(?:export|render)-[\w-]+\.partial\.[A-Za-z0-9]+/g;
// An export's job id ("export-{project}-{unix seconds}", a queued one's "render-{project}-
// {unix seconds}-{place}"): a person knows no such name, only that another export is writing.
const JOB_ID = /(^|[^\w.-])(?:export|render)-[A-Za-z0-9][A-Za-z0-9-]*-\d{9,}(?:-\d+)?(?![\w-]|\.\w)/g;
// The program's own kind of failure before the words that say what failed: a command's name
// ("roll_edit: ") or an error class ("io error: ").
const KIND = /^(?:(?:proxy )?io error|[a-z]+(?:_[a-z]+)+): /;
// A sound that cannot be mixed, named by its clip's id.
const MIX = /^cannot mix ([^\s:]+): /;
// A path starts at a slash that opens a word (not the slash of "30000/1001" or of a URL) and
// runs to white space, a quote or a bracket.
const PATH = /(^|[\s("'\u201c\u2018=[])(\/[^\s"'\u201c\u201d\u2018\u2019()[\]<>]*[^\s"'\u201c\u201d\u2018\u2019()[\]<>.,:;/]\/?)/g;

function fileName(path) {
  const base = String(path).replace(/\/+$/, "").split("/").pop();
  const m = PARTIAL.exec(base);
  return m ? m[1] : base;
}

// `text` with every path in `known` (path -> name) replaced by its name, and every other
// absolute path by its file's name. Longer paths go first, so a file is not named by its
// folder's entry. A key without a slash is an id (an asset's, a clip's): a file named "{id}"
// or "{id}.{ext}" takes its name, and so does the id standing as a word of its own (ids
// shorter than 8 characters could be words of the text, and are left to paths).
//
// The program's own words go too: the kind of failure before the message, an export's job id
// (another export, to the person), a partial file (the output it becomes), and a clip's id
// where a sound cannot be mixed (the clip's name).
function userText(text, known) {
  let out = String(text === undefined || text === null ? "" : text);
  const pairs = [], stems = new Map();
  for (const [key, name] of known instanceof Map ? known : Object.entries(known || {})) {
    if (typeof key !== "string" || !key || !name) continue;
    if (key.startsWith("/")) { if (key.length > 1) pairs.push([key, String(name)]); } else if (!key.includes("/")) stems.set(key, String(name));
  }
  out = out.replace(KIND, "");
  out = out.replace(MIX, (all, id) => (stems.has(id) ? "The sound of \u201c" + stems.get(id) + "\u201d cannot be mixed: " : all));
  pairs.sort((a, b) => b[0].length - a[0].length);
  for (const [path, name] of pairs) out = out.split(path).join(name);
  out = out.replace(PATH, (all, lead, path) => {
    const base = fileName(path);
    const dot = base.indexOf(".");
    return lead + (stems.get(base) || (dot > 0 && stems.get(base.slice(0, dot))) || base || path);
  });
  out = out.replace(BARE_PARTIAL, "$1");
  out = out.replace(JOB_ID, (all, lead, at) => lead + (at === 0 ? "Another export" : "another export"));
  return out.replace(/[\w-]{8,}/g, (word) => stems.get(word) || word);
}

// The message of a failure as the page receives it (a text, or an Error).
function messageOf(e) {
  return e && typeof e === "object" && typeof e.message === "string" ? e.message : String(e);
}

// The names the page knows: the media library's entries (stored path and asset id -> the name
// it was imported under), then names learnt on the way (an asset being imported -> its file).
function createNames() {
  const learnt = new Map();
  const LIMIT = 500;
  return {
    learn(path, name) {
      if (!path || !name) return;
      learnt.delete(path);
      learnt.set(path, name);
      if (learnt.size > LIMIT) learnt.delete(learnt.keys().next().value);
    },
    known(entries) {
      const m = new Map(learnt);
      for (const e of entries || []) {
        if (!e || !e.name) continue;
        if (e.localPath) m.set(e.localPath, e.name);
        if (e.id) m.set(e.id, e.name);
      }
      return m;
    },
  };
}

// A field that shows a file by its name while the file behind it is `shown.path`: the path
// when the field still holds that name, else what was typed into it (a path of one's own).
function typedPath(value, shown) {
  const v = String(value === undefined || value === null ? "" : value).trim();
  return shown && shown.path && v === shown.name ? shown.path : v;
}

export { fileName, userText, messageOf, createNames, typedPath };
