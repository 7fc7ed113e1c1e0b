// What the timeline shows of a clip's media: the file's name (the media library's entry) and a
// small picture of it, made once per asset, shared with the media panel and, for a video, kept with
// the projects so that it is there at once after a restart. The library index
// is read when a project opens and again when the media panel changes it.
import * as mediaFacts from "../lib/media_facts.js";
import * as mediaList from "../lib/media_list.js";
import { players } from "./players.js";

function createClipMedia(api) {
  let projectId = null, entries = new Map();
  const urls = new Map();    // asset id -> URL, or "" while being made, "missing", "none"
  const images = new Map();  // asset id -> a loaded HTMLImageElement
  const waiting = new Map(); // asset id -> the promise of its URL

  async function reload() {
    const pid = api.projectId();
    if (!pid) return;
    projectId = pid;
    try {
      const list = await api.invoke("load_project_media_index", { projectId: pid });
      if (pid !== projectId) return;
      entries = new Map((list || []).map((e) => [e.id, e]));
    } catch (e) {
      entries = new Map();
    }
    api.redraw();
  }
  function follow() { if (api.projectId() !== projectId) reload(); }

  // The picture of an entry: an image's own bytes, a video's frame at its thumbnail time.
  function url(e) {
    if (urls.has(e.id) && urls.get(e.id) !== "") return Promise.resolve(urls.get(e.id));
    if (waiting.has(e.id)) return waiting.get(e.id);
    urls.set(e.id, "");
    const made = (async () => {
      try {
        if (e.type === "image") {
          const bytes = await api.invoke("read_project_media_file", { path: e.localPath });
          return URL.createObjectURL(new Blob([new Uint8Array(bytes)], { type: e.mimeType || "image/png" }));
        }
        if (e.type === "video") {
          const t = mediaFacts.thumbnailTime(e.duration);
          const store = api.store ? api.store() : null;
          const key = e.id + "|" + e.localPath + "|" + t;
          const kept = store ? await store.thumbnail(key).catch(() => null) : null;
          if (kept) return kept;
          // Sized by the display aspect: a camera's pixels are not always square.
          const out = await api.invoke("write_temp_media", { bytes: [], ext: "jpg" });
          const r = await api.invoke("execute_ffmpeg", { payload: { command:
            'ffmpeg -y -ss ' + t + ' -i "' + e.localPath + '" -frames:v 1 -vf scale=160:round(ow/dar/2)*2 "' + out + '"' } });
          if (!r.success) throw new Error(r.stderr || "no frame");
          const m = await api.invoke("read_temp_media", { path: out });
          const made = "data:" + m.content_type + ";base64," + m.data;
          if (store) store.keepThumbnail(key, made).catch(() => {});
          return made;
        }
        return "none";
      } catch (err) {
        return /Invalid media path|No such file/.test(String(err)) ? "missing" : "none";
      }
    })().then((u) => { urls.set(e.id, u); waiting.delete(e.id); return u; });
    waiting.set(e.id, made);
    return made;
  }

  // The clip's label: the name a person gave it, else its file's name, else its kind.
  // The entry of a clip's media; a file added by path under the monitor has none, and stands
  // by the path's last part.
  function named(mediaId) {
    const entry = mediaId && entries.get(mediaId);
    if (entry || !mediaId || !players.framePreview) return entry || null;
    const file = players.framePreview.mediaPaths()[mediaId];
    return typeof file === "string" && file ? { name: file.split("/").pop() || file } : null;
  }
  function label(el) {
    return mediaFacts.clipLabel(el, named(el.mediaId));
  }

  // A loaded picture for a clip, or null while it is being made (the timeline is redrawn then).
  function picture(el) {
    if (el.type !== "video" && el.type !== "image") return null;
    const e = el.mediaId && entries.get(el.mediaId);
    if (!e) return null;
    const img = images.get(e.id);
    if (img) return img.complete && img.naturalWidth ? img : null;
    if (urls.get(e.id) === "") return null;
    url(e).then((u) => {
      if (!u || u === "none" || u === "missing" || images.has(e.id)) return;
      const i = new Image();
      i.onload = () => api.redraw();
      i.src = u;
      images.set(e.id, i);
    });
    return null;
  }

  api.on("project", follow);
  return { reload, label, picture, url, named, entry: (id) => entries.get(id) || null };
}

// The page's one, made as the editor starts; it reads the library again when the library changes.
let clipMedia = null;
function startClipMedia(api) {
  clipMedia = createClipMedia(api);
  mediaList.onChange(() => clipMedia.reload());
  return clipMedia;
}

export { createClipMedia, clipMedia, startClipMedia };
