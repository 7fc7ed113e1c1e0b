// Drives the window as a newcomer meets it, with real input. Session "newcomer-1" is the first
// start: the tab it opens on, the Help entry, a video split and faded (its labels and the
// inspector's name), a duration no one could mean typed under the monitor, a click on the colour
// chooser's "Select" over the ruler, the Export dialog (Escape, a typed output that is already a
// file, the buttons as rows are added) and where "Delete project…" is. Session "newcomer-2" is
// the next start: the tab, and the video's picture in the Media tab at once, from the cache.
(async function () {
  const { T, ui, V, out, $, sleep, input, until, click, centre, key, setField, inv, allElements,
    panel, shot, make, dialog, shownDialog, answer } = vorneloE2e({ wait: 15000, step: 30, detail: "status" });
  // Every command the page sends from here on, with its arguments' text.
  const ipc = window.__VORNELO__, sent = [];
  const invoke = ipc.invoke.bind(ipc);
  ipc.invoke = (cmd, args) => { sent.push(cmd + " " + JSON.stringify(args || {})); return invoke(cmd, args); };
  const activeTab = () => { const b = document.querySelector("#dock-tabs button.active"); return b ? b.dataset.panel : null; };
  // Session "newcomer-2": the library and its picture, from the cache.
  const nextStart = async () => {
    const since = performance.now();
    await until("the library", () => V.mediaList.entries().length === 1);
    const entry = V.mediaList.entries()[0];
    await panel("media");
    await until("the video's picture", () => {
      const img = document.querySelector('[data-asset-id="' + entry.id + '"] .media-thumb img');
      return img && img.complete && img.naturalWidth > 0;
    });
    out.steps.thumbnail = { ms: Math.round(performance.now() - since), made: sent.filter((s) => /-frames:v 1/.test(s)).length };
    const img = document.querySelector('[data-asset-id="' + entry.id + '"] .media-thumb img').getBoundingClientRect();
    await shot("newcomer-thumbnail", [{ x: Math.round(img.left + img.width / 2), y: Math.round(img.top + img.height / 2), colour: "#1f232b", want: false }]);
  };
  // Help: the keys and the version.
  const readHelp = async () => {
    await click(centre("help-btn"));
    await until("help", () => !!$("help-dialog"));
    out.steps.help = { version: $("help-version").textContent, keys: Array.from(document.querySelectorAll("#help-keys tr")).map((r) => r.textContent) };
    const h = $("help-dialog").getBoundingClientRect();
    await shot("newcomer-help", [{ x: Math.round(h.left + 8), y: Math.round(h.bottom - 8), colour: "#1f232b", want: true }]);
    await click(centre("help-close"));
    await until("help closed", () => !$("help-dialog"));
  };
  // A video with sound, imported and put on the timeline.
  const insertAVideo = async () => {
    await V.mediaList.importFiles([await make("clip2.mp4", "mp4", "-f lavfi -i testsrc2=s=160x90:r=25:d=4 -f lavfi -i sine=d=4 " +
      "-shortest -pix_fmt yuv420p", "video/mp4")]);
    await until("imported", () => V.mediaList.entries().length === 1);
    await panel("media");
    const entry = V.mediaList.entries()[0];
    await until("the video's picture", () => !!document.querySelector('[data-asset-id="' + entry.id + '"] .media-thumb img'));
    document.querySelector('[data-asset-id="' + entry.id + '"]').click();
    await click(centre("media-insert"));
    await until("inserted", () => allElements().some((e) => e.type === "video"));
    await ui.idle();
  };
  // The video split at 2 s and its second half faded out: its labels and the inspector's name.
  const splitAndFade = async () => {
    ui.timeline.setPlayhead(2000000);
    const clip = allElements().find((e) => e.type === "video");
    const cr = ui.timeline.clipRect(clip.id);
    await click({ x: Math.round(cr.x + cr.w / 4), y: Math.round(cr.y + cr.h / 2) });
    await until("selected", () => ui.state().selection.length === 1);
    await click(centre("split"));
    await until("split", () => allElements().filter((e) => e.type === "video").length === 2);
    await ui.idle();
    const right = allElements().filter((e) => e.type === "video").sort((a, b) => b.startTime - a.startTime)[0];
    const rr = ui.timeline.clipRect(right.id);
    await click({ x: Math.round(rr.x + rr.w / 2), y: Math.round(rr.y + rr.h / 2) });
    await until("right half selected", () => ui.state().selection.some((s) => s.elementId === right.id));
    await click(centre("fade-out"));
    await until("faded", () => /fade_out/.test(allElements().find((e) => e.id === right.id).name || ""));
    await ui.idle();
    const nameField = Array.from(document.querySelectorAll("#inspector .fields label")).find((l) => l.textContent === "Name");
    out.steps.names = { stored: allElements().filter((e) => e.type === "video").map((e) => e.name),
      labels: allElements().filter((e) => e.type === "video").map((e) => ui.timeline.label(e)),
      heading: document.querySelector("#inspector h3 span:last-child").textContent,
      name: nameField ? nameField.nextElementSibling.textContent : null };
    await shot("newcomer-names", []);
  };
  // A duration of 99,999,999 s under the monitor is refused, as the inspector refuses it.
  const refuseADuration = async (paths) => {
    const before = allElements().length;
    await setField("preview-path", paths.video);
    await setField("preview-seconds", "99999999");
    await click(centre("preview-add-btn"));
    await until("the refusal", () => $("frame-preview-error").textContent !== "");
    await sleep(300);
    await ui.idle();
    out.steps.add = { error: $("frame-preview-error").textContent, added: allElements().length - before,
      invalid: $("preview-seconds").classList.contains("invalid") };
    const sr = $("preview-seconds").getBoundingClientRect();
    await shot("newcomer-add", [{ x: Math.round(sr.left), y: Math.round(sr.top + sr.height / 2), colour: "#ff6b6b", want: true }]);
  };
  // The colour chooser's "Select" where it lies over the ruler: the playhead stays.
  const colourChooserOverTheRuler = async () => {
    await click(centre("add-text"));
    await until("a title", () => allElements().some((e) => e.type === "text"));
    await ui.idle();
    const title = allElements().find((e) => e.type === "text");
    const tr = ui.timeline.clipRect(title.id);
    await click({ x: Math.round(tr.x + tr.w / 2), y: Math.round(tr.y + tr.h / 2) });
    await until("the title's colour", () => !!$("insp-text-color"));
    const playhead = ui.state().playhead;
    await click(centre("insp-text-color"));
    const chooser = await shownDialog("the colour chooser");
    const select = chooser.buttons.find((b) => /Select/.test(b.label));
    if (!select) throw new Error("no Select in " + JSON.stringify(chooser));
    const at = { x: Math.round(select.x + select.w / 2), y: Math.round(select.y + select.h / 2) };
    const canvas = $("tl-canvas").getBoundingClientRect();
    const under = document.elementFromPoint(at.x, at.y);
    out.steps.colour = { overRuler: under === $("tl-canvas") && at.y - canvas.top < 24, at, canvasTop: Math.round(canvas.top) };
    // As a hand clicks: the button held a moment, then let go.
    await answer(select.label);
    out.steps.colour.shownAfter = (await dialog()).shown;
    await sleep(500);
    await ui.idle();
    out.steps.colour.playhead = ui.state().playhead;
    out.steps.colour.before = playhead;
    // A click there as the chooser appears (before it is on screen) is the chooser's too.
    await click(centre("insp-text-color"));
    await click(at);
    await sleep(1000);
    const left = await dialog();
    if (left.shown) await answer(left.buttons.find((b) => /Cancel/.test(b.label)).label);
    await sleep(500);
    await ui.idle();
    out.steps.colour.early = ui.state().playhead;
  };
  // The Export dialog: Escape closes it.
  const escapeClosesExport = async () => {
    await click(centre("export-btn"));
    await until("export dialog", () => !$("export-dialog").classList.contains("hidden"));
    await click(centre(document.querySelector(".export-dialog h2")));
    await key("Escape");
    await until("closed by Escape", () => $("export-dialog").classList.contains("hidden"), 3000).catch(() => {});
    out.steps.escape = { closed: $("export-dialog").classList.contains("hidden") };
    // Where the dialog's panel stood: the page behind it, not the dialog, once it is closed.
    await shot("newcomer-escape", [{ x: Math.round(window.innerWidth / 2), y: Math.round(window.innerHeight * 0.1), colour: "#1f232b", want: false }]);
  };
  // A typed output that is already a file: asked first; "Cancel" leaves it, "Replace" exports.
  // Where the Start button stood before any row.
  const askBeforeReplacing = async (paths) => {
    await click(centre("export-btn"));
    await until("export dialog again", () => !$("export-dialog").classList.contains("hidden"));
    await setField("export-width", "160");
    await setField("export-height", "90");
    await setField("export-output", paths.kept);
    const startAt = $("export-start").getBoundingClientRect();
    await click(centre("export-start"));
    const asked = await shownDialog("the question before replacing");
    out.steps.replace = { title: asked.title, message: asked.message, labels: asked.buttons.map((b) => b.label) };
    await answer("Cancel");
    await sleep(300);
    out.steps.replace.cancelled = { rows: document.querySelectorAll("#export-jobs li").length, message: $("export-message").textContent };
    await setField("export-output", paths.replaced);
    await click(centre("export-start"));
    await shownDialog("the question again");
    await answer("Replace");
    const row = () => document.querySelector("#export-jobs li");
    await until("the export's end", () => row() && row().dataset.status && row().dataset.status !== "running", 60000);
    out.steps.replace.status = row().dataset.status;
    return startAt;
  };
  // Rows added below: the buttons stay under the pointer.
  const buttonsStayAsRowsCome = async (paths, startAt) => {
    await setField("export-output", paths.second);
    await click(centre("export-start"));
    await until("a second row", () => document.querySelectorAll("#export-jobs li").length === 2, 20000);
    const startNow = $("export-start").getBoundingClientRect();
    out.steps.still = { before: [Math.round(startAt.left), Math.round(startAt.top)], after: [Math.round(startNow.left), Math.round(startNow.top)] };
    await until("the second export's end", () => Array.from(document.querySelectorAll("#export-jobs li")).every((li) => li.dataset.status && li.dataset.status !== "running"), 60000);
    // The dialog's own panel just left of its buttons, where it stood before the rows came.
    const closeAt = $("export-close").getBoundingClientRect();
    await shot("newcomer-export", [{ x: Math.round(closeAt.left - 12), y: Math.round(closeAt.top + closeAt.height / 2), colour: "#1f232b", want: true }]);
    await click(centre("export-close"));
  };
  // "Delete project…" is in the Projects dialog, not beside Import and Remove.
  const findDeleteProject = async () => {
    await panel("media");
    out.steps.del = { inMedia: !!$("media-delete-project") };
    await click(centre("projects-btn"));
    await until("projects", () => !!$("projects-dialog"));
    out.steps.del.inProjects = !!$("projects-delete-current");
    await click(centre("projects-delete-current"));
    const q = await shownDialog("the question before deleting");
    out.steps.del.title = q.title;
    out.steps.del.message = q.message;
    await answer("Cancel");
    await sleep(300);
    out.steps.del.kept = V.mediaList.entries().length;
    await ui.idle();
    await shot("newcomer-end", []);
  };
  // Session "newcomer-1": the first start.
  const firstStart = async () => {
    const paths = JSON.parse(await T({ op: "readFile", name: "newcomer-paths.json" }));
    await readHelp();
    await insertAVideo();
    await splitAndFade();
    await refuseADuration(paths);
    await colourChooserOverTheRuler();
    await escapeClosesExport();
    const startAt = await askBeforeReplacing(paths);
    await buttonsStayAsRowsCome(paths, startAt);
    await findDeleteProject();
  };
  const session = (await T({ op: "readFile", name: "session.txt" })).trim();
  try {
    await ui.ready;
    out.steps.tab = activeTab();
    await (session === "newcomer-2" ? nextStart : firstStart)();
  } catch (e) {
    out.error = String(e) + (e && e.stack ? " at " + e.stack : "");
  }
  await T({ op: "report", text: JSON.stringify(out) });
  await T({ op: "close" });
})();
