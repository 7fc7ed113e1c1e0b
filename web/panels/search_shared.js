// What the search panel's parts share: a message that offers the way to Settings when a key
// or the sign-in is missing, and a file of the program's private folder added to the project's
// media.
import * as mediaList from "../lib/media_list.js";
import { el } from "../ui/dialogs.js";

const needsSettings = (t) => /not configured|sign-in|Settings/.test(t);

function b64ToBytes(b64) {
  const bin = atob(b64);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

// An error text, with a way to Settings when a key or the sign-in is missing.
function show(target, t, isError) {
  target.textContent = t;
  target.classList.toggle("error-text", !!isError);
  if (isError && needsSettings(t)) {
    const link = el("a", { href: "#", class: "settings-link" }, " Open Settings");
    link.addEventListener("click", (ev) => { ev.preventDefault(); const b = document.getElementById("settings-btn"); if (b) b.click(); });
    target.appendChild(link);
  }
}

// Adds a file of the private folder to the project's media, or shows where it is.
async function addToMedia(api, path, name) {
  if (!mediaList.ready()) return "Saved to " + path;
  const m = await api.invoke("read_temp_media", { path });
  const file = new File([b64ToBytes(m.data)], name, { type: m.content_type });
  await mediaList.importFiles([file]);
  return "Added " + name + " to the media.";
}

export { b64ToBytes, show, addToMedia };
