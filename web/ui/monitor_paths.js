// The files added by path from the fields under the monitor, kept per project in the page's
// storage so that a reopened project shows them again; the media library's own paths come
// first. Read from storage once: the paths are asked for on every frame.
import * as mediaFacts from "../lib/media_facts.js";
import * as mediaList from "../lib/media_list.js";

const PATHS_KEY = "vornelo.monitorPaths";

function monitorPaths(api) {
  const kept = (() => {
    try { const v = JSON.parse(localStorage.getItem(PATHS_KEY) || "{}"); return v && typeof v === "object" ? v : {}; } catch (e) { return {}; }
  })();
  function projectKey() { const p = api.project(); return (p && p.metadata && p.metadata.id) || ""; }
  function keepPath(mediaId, file) {
    const key = projectKey();
    kept[key] = Object.assign({}, kept[key], { [mediaId]: file });
    try { localStorage.setItem(PATHS_KEY, JSON.stringify(kept)); } catch (e) { /* storage off: the path lasts this session */ }
  }
  function mediaPaths() {
    const library = mediaList.ready() ? mediaFacts.mediaPaths(mediaList.entries()) : {};
    return Object.assign({}, kept[projectKey()] || {}, library);
  }
  return { keepPath, mediaPaths };
}

export { monitorPaths };
