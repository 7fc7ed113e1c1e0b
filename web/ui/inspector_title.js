// The inspector's Title section: a title's text, font, size, colour, alignment and place on the
// canvas, with the defaults and limits of the table of element parameters.
import * as C from "../lib/clip_edits.js";
import { el } from "./dialogs.js";
import { inspectorFields } from "./inspector_fields.js";

// A change to a title's text or style: the title is made anew.
function editTitle(api, e, ref, changes) {
  const r = C.textEdit(ref, e, changes);
  if (r.error) { api.status(r.error, true); return; }
  if (!r.command) return;
  // The title is made anew, and the editor cannot carry a title's effects and keyframes over
  // to a new one in the same step: say so rather than drop them unnoticed.
  const dropped = (e.effects || []).length || Object.keys(C.channels(e)).length;
  api.apply(r.command).then((answer) => {
    if (answer && dropped) api.status("The title's text is changed; its effects and keyframes were not kept (Undo brings them back).");
  });
}

// The section of the title `e` (at `ref`) in `host`. `lists` are the catalogue's lists (fonts,
// element parameters): "loading" or null until they are known.
function titleSection(host, api, lists, e, ref) {
  const { number } = inspectorFields(api);
  const p = e.params || {};
  const canvas = (api.project() && api.project().settings && api.project().settings.canvasSize) || { width: 1920, height: 1080 };
  const rows = lists && lists !== "loading" ? lists.params : null;
  const T = C.titleControls(rows, canvas);
  host.appendChild(el("div", { class: "section-title" }, "Title"));
  const g = el("div", { class: "fields" });
  g.appendChild(el("label", { for: "insp-text-content" }, "Text"));
  const content = el("textarea", { id: "insp-text-content", rows: "3" });
  content.value = typeof p.content === "string" ? p.content : "";
  const commitText = () => { if (content.value !== (p.content || "")) editTitle(api, e, ref, { content: content.value }); };
  content.addEventListener("keydown", (ev) => {
    ev.stopPropagation();
    if (ev.key === "Enter" && (ev.ctrlKey || ev.metaKey)) { ev.preventDefault(); commitText(); }
    if (ev.key === "Escape") { content.value = p.content || ""; content.blur(); }
  });
  content.addEventListener("blur", commitText);
  g.appendChild(content);

  g.appendChild(el("label", { for: "insp-font" }, "Font"));
  const font = el("select", { id: "insp-font" });
  const families = lists && lists !== "loading" ? lists.fonts : [];
  const current = typeof p.fontFamily === "string" ? p.fontFamily : "";
  font.appendChild(el("option", { value: "" }, "Default (sans-serif)"));
  if (current && !families.includes(current)) font.appendChild(el("option", { value: current }, current + " (not installed)"));
  for (const f of families) font.appendChild(el("option", { value: f }, f));
  font.value = current;
  font.addEventListener("change", () => editTitle(api, e, ref, { fontFamily: font.value }));
  g.appendChild(font);

  // Shown and typed in pixels of the canvas, stored in the renderer's own unit.
  number(g, "Size (px)", "insp-font-size", C.titlePixels(p.fontSize, canvas.height, C.titleRow(rows, "fontSize")), T.size.min, T.size.max,
    (v) => editTitle(api, e, ref, { fontSize: C.fontSizeOf(v, canvas.height) }));
  g.lastChild.title = "The height of a line of text in pixels of the " + canvas.width + " \u00d7 " + canvas.height + " canvas";

  g.appendChild(el("label", { for: "insp-text-color" }, "Colour"));
  const colour = el("input", { id: "insp-text-color", type: "color", class: "colour" });
  colour.value = /^#[0-9a-fA-F]{6}$/.test(p.color || "") ? p.color : T.color;
  colour.addEventListener("change", () => editTitle(api, e, ref, { color: colour.value }));
  g.appendChild(colour);

  g.appendChild(el("label", { for: "insp-text-align" }, "Alignment"));
  const align = el("select", { id: "insp-text-align" });
  const named = { left: "Left", center: "Centre", right: "Right" };
  for (const v of T.align.choices) align.appendChild(el("option", { value: v }, named[v] || v));
  // Any other word is drawn as the default.
  align.value = T.align.choices.includes(p.textAlign) ? p.textAlign : T.align.default;
  align.addEventListener("change", () => editTitle(api, e, ref, { textAlign: align.value }));
  g.appendChild(align);

  // Pixels from the canvas's centre.
  const placed = (key, range) => (typeof p[key] === "number" ? p[key] : range.default);
  number(g, "Position X (px)", "insp-pos-x", placed("transform.positionX", T.positionX), T.positionX.min, T.positionX.max,
    (v) => editTitle(api, e, ref, { "transform.positionX": v }));
  number(g, "Position Y (px)", "insp-pos-y", placed("transform.positionY", T.positionY), T.positionY.min, T.positionY.max,
    (v) => editTitle(api, e, ref, { "transform.positionY": v }));
  host.appendChild(g);
}

export { titleSection };
