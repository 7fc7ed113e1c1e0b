// The fields under the monitor: a picture or a video from a local file, so that there is
// something to preview. The page checks what is typed and says why it refuses it (the web
// view's own check of a number field would refuse silently); the file is read before anything
// is added.
import * as mediaFacts from "../lib/media_facts.js";
import * as numberLimits from "../lib/number_limits.js";

const TICKS = 1000000;

// An element with its properties set (the monitor's parts set properties, not attributes).
function el(tag, props, text) {
  const n = document.createElement(tag);
  Object.assign(n, props || {});
  if (text !== undefined) n.textContent = text;
  return n;
}

// The form, its submit handled: `keepPath(mediaId, file)` remembers the file for the frames,
// `setError(text)` says what went wrong (null once it went right).
function addForm(api, keepPath, setError) {
  const form = el("form", { id: "preview-add", className: "preview-add", noValidate: true });
  const path = el("input", { id: "preview-path", placeholder: "/path/to/picture-or-video", autocomplete: "off" });
  const kind = el("select", { id: "preview-kind" });
  kind.append(el("option", { value: "image" }, "Image"), el("option", { value: "video" }, "Video"));
  const lengths = numberLimits.LIMITS.clipSeconds;
  const seconds = el("input", { id: "preview-seconds", type: "number", min: String(lengths.min), max: String(lengths.max), step: "0.1", value: "5",
    title: "Duration in seconds" });
  const add = el("button", { id: "preview-add-btn", type: "submit" }, "Add");
  form.append(path, kind, seconds, add);
  path.addEventListener("input", () => {
    const known = mediaFacts.kindOf(path.value.trim(), "");
    if (known === "video" || known === "image") kind.value = known;
  });

  // What ffmpeg says of the file: its streams, or why it cannot be read.
  async function probe(file) {
    add.disabled = true;
    try {
      const r = await api.invoke("execute_ffmpeg", { payload: { command: "ffmpeg -hide_banner -i " + mediaFacts.commandWord(file) } });
      return r.stderr || "";
    } catch (e) {
      return String(e && e.message ? e.message : e);
    } finally {
      add.disabled = false;
    }
  }

  form.addEventListener("submit", async (ev) => {
    ev.preventDefault();
    const file = path.value.trim();
    if (!file) { setError("Type the path of a picture or a video file."); return; }
    const length = numberLimits.check("Duration", seconds.value, lengths);
    if (length.error) { setError(length.error); seconds.classList.add("invalid"); return; }
    seconds.classList.remove("invalid");
    const secs = length.value;
    // A path to nothing would be a black picture. The file's streams decide what it is: a video
    // typed with "Image" left selected would otherwise become a picture that cannot be drawn.
    const report = await probe(file);
    const refused = mediaFacts.pathRefusal(file, report);
    if (refused) { setError(refused); path.classList.add("invalid"); return; }
    path.classList.remove("invalid");
    const streams = mediaFacts.streamKind(report);
    const known = streams || mediaFacts.kindOf(file, "");
    if (known === "video" || known === "image") kind.value = known;
    const mediaId = api.uuid();
    keepPath(mediaId, file);
    api.apply({ type: "insertElement", payload: {
      element: { type: kind.value, startTime: Math.max(0, Math.round(api.playhead())), duration: Math.round(secs * TICKS), mediaId,
        name: file.split("/").pop() || file },
      placement: { mode: "auto", track_type: "video" },
    } });
    setError(null);
  });
  return form;
}

export { addForm, el };
