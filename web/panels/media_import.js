// The media library's import road: files (from the chooser, a drop or a path on the disk) read by
// ffmpeg through a temporary copy, refused with a reason or stored under a new asset id with the
// facts ffmpeg reports; the panel's status line counts them and its failure list names each
// refused file.
import * as F from "../lib/media_facts.js";
import { clipFiles } from "./analysis.js";
import { el } from "../ui/dialogs.js";
import { learnFileName, userText } from "../ui/user_text.js";

// ffmpeg's report of the bytes, through a temporary copy: its facts and what its streams say
// the file is.
async function probe(api, bytes, ext) {
  const path = await api.invoke("write_temp_media", { bytes, ext });
  const r = await api.invoke("execute_ffmpeg", { payload: { command: 'ffmpeg -hide_banner -i "' + path + '"' } });
  return { facts: F.parseReport(r.stderr || ""), kind: F.streamKind(r.stderr || "") };
}

function imageSize(blob) {
  return new Promise((resolve) => {
    const img = new Image();
    const url = URL.createObjectURL(blob);
    img.onload = () => { resolve({ width: img.naturalWidth, height: img.naturalHeight }); URL.revokeObjectURL(url); };
    img.onerror = () => { resolve({}); URL.revokeObjectURL(url); };
    img.src = url;
  });
}

// `status` and `failures` are the panel's line and list; `reload()` reads the library again
// once the files are in.
function mediaImport(api, status, failures, reload) {
  const pid = () => api.projectId();

  async function importFiles(files) {
    failures.textContent = "";
    let n = 0;
    for (const file of files) {
      status.textContent = "Importing " + (++n) + " of " + files.length + "\u2026";
      try {
        const buf = new Uint8Array(await file.arrayBuffer());
        const bytes = Array.from(buf);
        const ext = (/\.([A-Za-z0-9]+)$/.exec(file.name) || [])[1] || "bin";
        // The streams say what the file is; the name and type only when ffmpeg reads none.
        const probed = await probe(api, bytes, ext);
        const kind = probed.kind || F.kindOf(file.name, file.type);
        const facts = kind === "image" ? F.pictureFacts(await imageSize(file), probed.facts)
          : kind === "other" ? {} : probed.facts;
        const refused = F.refusal(file.name, kind, facts);
        if (refused) throw new Error(refused);
        const id = crypto.randomUUID();
        learnFileName(id, file.name);
        await api.invoke("save_project_media_file", { projectId: pid(), assetId: id, fileName: file.name,
          mimeType: file.type || "", bytes, metadata: F.entryFor(id, file, facts, kind) });
      } catch (e) {
        const why = userText(e);
        failures.appendChild(el("li", { class: "error" }, why.startsWith("not a media file: ") ? why : file.name + ": " + why));
      }
    }
    status.textContent = files.length ? "Imported " + (files.length - failures.children.length) + " of " + files.length + "." : "";
    await reload();
  }

  // A file on the disk becomes an asset, read through a temporary copy.
  async function importPath(path, type) {
    const C = clipFiles;
    const name = path.split("/").pop();
    const ext = (/\.([A-Za-z0-9]+)$/.exec(name) || [])[1] || "bin";
    const tmp = await api.invoke("write_temp_media", { bytes: [], ext });
    const r = await api.invoke("execute_ffmpeg", { payload: { command:
      "ffmpeg -y -nostdin -i " + C.shellQuote(path) + " -c copy " + C.shellQuote(tmp) } });
    if (!r.success) throw new Error("could not read " + path);
    const m = await api.invoke("read_temp_media", { path: tmp });
    await importFiles([new File([C.bytesOf(m)], name, { type: m.content_type || type || "" })]);
  }

  return { importFiles, importPath };
}

export { mediaImport };
