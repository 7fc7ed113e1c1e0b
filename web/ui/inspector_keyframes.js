// The inspector's Keyframes section: each keyframe of the clip with Remove, and a form that adds
// one at the playhead to a property typed (its value checked as a number first).
import * as C from "../lib/clip_edits.js";
import * as M from "../lib/timeline_math.js";
import { el } from "./dialogs.js";
import { fmt } from "./inspector_fields.js";

function keyframesSection(host, api, e, ref) {
  const time = (t) => M.timecode(t, api.fps());
  host.appendChild(el("div", { class: "section-title" }, "Keyframes"));
  const kf = el("ul", { class: "list", id: "insp-keyframes" });
  const channels = C.channels(e);
  let any = false;
  for (const path of Object.keys(channels)) {
    for (const key of channels[path].keys || []) {
      any = true;
      const li = el("li");
      li.appendChild(el("span", {}, path + " @ " + time(key.time) + " = " + fmt(key.value)));
      li.appendChild(el("button", { type: "button", onclick: () => api.apply({ type: "removeKeyframe", payload: Object.assign({}, ref, { propertyPath: path, keyframeId: key.id }) }) }, "Remove"));
      kf.appendChild(li);
    }
  }
  if (!any) kf.appendChild(el("li", { class: "muted" }, "none"));
  host.appendChild(kf);
  const addKf = el("form", { class: "stack" });
  const kPath = el("input", { id: "insp-kf-path", placeholder: "property, e.g. opacity" });
  const kVal = el("input", { id: "insp-kf-value", placeholder: "value at the playhead" });
  const r = el("div", { class: "row" });
  r.appendChild(kVal);
  r.appendChild(el("button", { type: "submit" }, "Add keyframe"));
  addKf.appendChild(kPath);
  addKf.appendChild(r);
  addKf.addEventListener("submit", (ev) => {
    ev.preventDefault();
    const path = kPath.value.trim();
    const v = kVal.value.trim();
    if (!path) { api.status("Type the property the keyframe animates.", true); return; }
    if (!/^-?\d+(\.\d+)?([eE][-+]?\d+)?$/.test(v)) { kVal.classList.add("invalid"); api.status("Keyframe value: \u201c" + v + "\u201d is not a number", true); return; }
    kVal.classList.remove("invalid");
    const at = Math.max(0, api.playhead() - e.startTime);
    api.apply({ type: "addKeyframe", payload: Object.assign({}, ref, { propertyPath: path, time: at, value: parseFloat(v) }) });
  });
  host.appendChild(addKf);
}

export { keyframesSection };
