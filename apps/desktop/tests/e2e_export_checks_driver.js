// Drives the checks before an export in the real window: the output chosen in the native
// Save-As chooser (answered with real keys), an output that is a folder refused in the dialog
// before anything renders, an "S" that the open dialog takes instead of the timeline, a queued
// job told in the plain colour, a file that is not media refused at import, a direct export
// listed in the render queue panel, and the question asked when the window is closed while an
// export runs (answered "Cancel", then "Quit", with real clicks). The sessions "reopen-1" and
// "reopen-2" put a picture on the timeline, then, after a restart, look at the preview without
// opening the Media tab. The session "names" breaks an imported video's stored file and reads
// every error the window then shows about it: each names the file as it was imported.
(async function () {
  const { T, ui, V, out, $, sleep, input, until, click, centre, key, typeText, setField, inv, scene, allElements,
    panel, make, dialog, shownDialog, answer } = vorneloE2e({ wait: 15000, step: 30 });
  // An imported video put on the timeline; where its file is stored.
  const insertAHoliday = async () => {
    await V.mediaList.importFiles([await make("holiday.mp4", "mp4",
      "-f lavfi -i testsrc2=s=160x90:r=25:d=4 -f lavfi -i sine=d=4 -shortest -pix_fmt yuv420p", "video/mp4")]);
    await until("imported", () => V.mediaList.entries().length === 1);
    const entry = V.mediaList.entries()[0];
    out.steps.stored = { path: entry.localPath, id: entry.id };
    await panel("media");
    document.querySelector('[data-asset-id="' + entry.id + '"]').click();
    await click(centre("media-insert"));
    await until("inserted", () => allElements().some((e) => e.type === "video"));
    await ui.idle();
    out.steps.stored.clip = allElements().find((e) => e.type === "video").id;
    return entry;
  };
  // The stored file no longer holds a video: what reads it fails, naming it.
  const breakTheStoredFile = async (entry) => {
    const broke = await inv("execute_ffmpeg", { payload: { command:
      'ffmpeg -y -nostdin -f lavfi -i anullsrc=d=0.2 -f s16le "' + entry.localPath + '"' } });
    if (!broke.success) throw new Error(broke.stderr);
  };
  // The errors the preview and the export dialog show.
  const previewAndExportErrors = async (paths, texts) => {
    ui.timeline.setPlayhead(2000000);
    ui.preview.refresh();
    await until("the preview's error", () => $("frame-preview-error").textContent !== "", 30000);
    texts.preview = $("frame-preview-error").textContent;
    await click(centre("export-btn"));
    await until("export dialog", () => !$("export-dialog").classList.contains("hidden"));
    await setField("export-width", "160");
    await setField("export-height", "90");
    await setField("export-output", paths.names);
    await click(centre("export-start"));
    const row = () => document.querySelector("#export-jobs li");
    await until("the export's end or refusal", () => (row() && row().dataset.status && row().dataset.status !== "running") ||
      $("export-message").textContent !== "", 60000);
    texts.exportMessage = $("export-message").textContent;
    texts.exportRow = row() ? row().querySelector(".export-outcome").textContent : "";
  };
  // The same export queued, and what the render queue panel says of it once it has ended.
  const queuedJobError = async (texts) => {
    await click(centre("export-enqueue"));
    await sleep(300);
    texts.enqueue = $("export-message").textContent;
    await click(centre("export-close"));
    await panel("render-queue");
    // The queued job's own row, once the panel lists it and it has ended: a list not yet filled
    // in is no end (closing then would stop the job, and the window asks first).
    await until("a queued job's end", () => Array.from(document.querySelectorAll("#render-queue-jobs li")).some((li) => /failed|done|completed/.test(li.className)), 60000);
    texts.queue = Array.from(document.querySelectorAll("#render-queue-jobs span.rq-error, #render-queue-direct span.rq-error")).map((e) => e.textContent).join(" | ");
  };
  // Session "names".
  const errorsNameTheFile = async () => {
    await ui.ready;
    const paths = JSON.parse(await T({ op: "readFile", name: "export-check-paths.json" }));
    const entry = await insertAHoliday();
    await breakTheStoredFile(entry);
    const texts = {};
    await previewAndExportErrors(paths, texts);
    await queuedJobError(texts);
    texts.status = $("status-text").textContent;
    out.steps.texts = texts;
    await T({ op: "screenshot", name: "error-names", probes: [] });
  };
  // Session "reopen-1": a blue picture and a title on the timeline.
  const putAPictureAndATitle = async () => {
    await V.mediaList.importFiles([await make("blue.png", "png", "-f lavfi -i color=c=blue:s=256x256 -frames:v 1", "image/png")]);
    await until("imported", () => V.mediaList.entries().length === 1);
    await panel("media");
    document.querySelector('[data-asset-id="' + V.mediaList.entries()[0].id + '"]').click();
    await click(centre("media-insert"));
    await until("inserted", () => allElements().some((e) => e.type === "image"));
    await click(centre("add-text"));
    await until("a title", () => allElements().some((e) => e.type === "text"));
    await ui.idle();
    out.steps.inserted = true;
  };
  // Session "reopen-2": the Media tab is not opened; the library comes back with the project
  // and the preview shows the picture and the title.
  const previewAtOnce = async () => {
    out.steps.tab = document.querySelector("#panel-tabs .active, button[data-panel].active")?.dataset.panel || null;
    await until("preview ready", () => ui.preview && ui.preview.state().ready, 30000);
    await ui.preview.drawn();
    await sleep(300);
    await ui.preview.drawn();
    const c = $("frame-preview-canvas");
    // Above the title, which stands in the middle.
    const px = c.getContext("2d").getImageData(Math.floor(c.width / 2), Math.floor(c.height / 5), 1, 1).data;
    // The title is drawn over the picture: light pixels where its letters are.
    const all = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let light = 0;
    for (let i = 0; i < all.length; i += 4) if (all[i] > 200 && all[i + 1] > 200 && all[i + 2] > 200) light++;
    out.steps.preview = { error: ui.preview.state().error, centre: Array.from(px), light };
    const r = c.getBoundingClientRect();
    await ui.idle();
    const probe = { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 5), colour: "#0000ff", want: true, label: "the picture" };
    await T({ op: "screenshot", name: "reopened", probes: [probe] });
    out.probes.push(Object.assign({ shot: "reopened" }, probe));
  };
  // Sessions "reopen-1" and "reopen-2".
  const reopenedPreview = async () => {
    await ui.ready;
    await (session === "reopen-1" ? putAPictureAndATitle : previewAtOnce)();
  };
  // A text on the timeline, for the checks to work on.
  const addAText = async () => {
    await click(centre("add-text"));
    await until("a text", () => allElements().some((e) => e.type === "text"));
    await ui.idle();
  };
  // A duration no one could mean is refused in the inspector; the clip keeps its own.
  const refuseADuration = async () => {
    const text = allElements().find((e) => e.type === "text");
    const tr = ui.timeline.clipRect(text.id);
    await click({ x: Math.round(tr.x + tr.w / 2), y: Math.round(tr.y + tr.h / 2) });
    await until("inspector", () => !!$("insp-duration"));
    await setField("insp-duration", "99999999");
    await key("Return");
    await sleep(300);
    await ui.idle();
    out.steps.limit = { invalid: $("insp-duration").classList.contains("invalid"),
      kept: allElements().find((e) => e.id === text.id).duration === text.duration };
  };
  // A file that is not media, refused at import with its name.
  const refuseAFileThatIsNotMedia = async () => {
    await panel("media");
    await V.mediaList.importFiles([new File([new TextEncoder().encode("just a note\n")], "notes.mp4", { type: "video/mp4" })]);
    out.steps.import = { failures: Array.from(document.querySelectorAll("#media-failures li")).map((li) => li.textContent),
      entries: V.mediaList.entries().length };
  };
  // Export without an output asks for one first in the native Save-As chooser, offering the
  // project's name; Cancel there starts nothing.
  const exportWithoutAnOutput = async () => {
    await click(centre("export-btn"));
    await until("export dialog", () => !$("export-dialog").classList.contains("hidden"));
    await setField("export-width", "64");
    await setField("export-height", "36");
    await click(centre("export-start"));
    const asked = await shownDialog("the Save-As chooser of an export without an output", 2);
    out.steps.asked = { title: asked.title, name: asked.name, folder: asked.folder };
    await answer("_Cancel");
    await sleep(300);
    Object.assign(out.steps.asked, { rows: document.querySelectorAll("#export-jobs li").length, output: $("export-output").value,
      message: $("export-message").textContent });
  };
  // The output chosen in the native Save-As chooser, answered by typing a path and Enter.
  const chooseTheOutput = async (paths) => {
    await click(centre("export-choose"));
    const chooser = await shownDialog("the Save-As chooser", 2);
    out.steps.chooser = { title: chooser.title, chooser: chooser.chooser, labels: chooser.buttons.map((b) => b.label) };
    await sleep(300);
    await key("a", ["Control_L"]);
    await typeText(paths.chosen);
    await key("Return");
    await until("chosen path", () => $("export-output").value === paths.chosen);
    out.steps.chooser.output = $("export-output").value;
    out.steps.chooser.gone = !(await dialog()).shown;
  };
  // An output that is a folder: refused in the dialog, nothing started.
  const refuseAFolder = async (paths) => {
    await setField("export-output", paths.folder);
    await click(centre("export-start"));
    await until("refusal", () => $("export-message").textContent !== "");
    out.steps.folder = { message: $("export-message").textContent, cls: $("export-message").className,
      rows: document.querySelectorAll("#export-jobs li").length };
  };
  // The open dialog takes the S key: the timeline keeps its clips.
  const theDialogTakesS = async () => {
    const before = allElements().length;
    await click(centre(document.querySelector(".export-dialog h2")));
    await key("s");
    await sleep(400);
    await ui.idle();
    out.steps.keys = { before, after: allElements().length, dialogOpen: !$("export-dialog").classList.contains("hidden") };
  };
  // A job added to the queue is told in the plain colour.
  const queueAJob = async (paths) => {
    await setField("export-output", paths.queued);
    await click(centre("export-enqueue"));
    await until("queued", () => /Added to the render queue/.test($("export-message").textContent));
    out.steps.queued = { message: $("export-message").textContent, cls: $("export-message").className };
    await ui.idle();
    await sleep(300);
    await T({ op: "screenshot", name: "export-checks", probes: [] });
  };
  // A long export, listed in the render queue panel too; its row in the dialog.
  const startALongExport = async (paths) => {
    const canvas = ui.state().project.settings.canvasSize;
    await setField("export-width", String(canvas.width));
    await setField("export-height", String(canvas.height));
    await setField("export-fps", "120");
    await setField("export-output", paths.long);
    await click(centre("export-start"));
    const row = () => document.querySelector("#export-jobs li");
    await until("long export runs", () => row() && row().querySelector(".export-bar").value > 0, 60000);
    await click(centre("export-close"));
    await panel("render-queue");
    await until("direct row", () => !!document.querySelector("#render-queue-direct li"));
    out.steps.panel = { text: document.querySelector("#render-queue-direct .rq-name").textContent,
      status: document.querySelector("#render-queue-direct .rq-status").textContent };
    return row;
  };
  // Closing the window asks first; "Cancel" keeps it open and the export running.
  const closeAndCancel = async (row) => {
    await T({ op: "close" });
    const q = await shownDialog("the quit question", 2);
    out.steps.quit = { title: q.title, message: q.message, labels: q.buttons.map((b) => b.label) };
    await answer("Cancel");
    await sleep(300);
    out.steps.quit.stayed = true;
    out.steps.quit.running = row().dataset.status === undefined || row().dataset.status === "running";
  };
  // Every other session: the checks, ending with the quit question answered "Cancel".
  const checksBeforeExport = async () => {
    await ui.ready;
    const paths = JSON.parse(await T({ op: "readFile", name: "export-check-paths.json" }));
    await addAText();
    await refuseADuration();
    await refuseAFileThatIsNotMedia();
    await exportWithoutAnOutput();
    await chooseTheOutput(paths);
    await refuseAFolder(paths);
    await theDialogTakesS();
    await queueAJob(paths);
    const row = await startALongExport(paths);
    await closeAndCancel(row);
  };
  const session = (await T({ op: "readFile", name: "session.txt" })).trim();
  if (session === "names" || session.startsWith("reopen-")) {
    try {
      await (session === "names" ? errorsNameTheFile : reopenedPreview)();
    } catch (e) {
      out.error = String(e && e.stack ? e.stack : e);
    }
    await T({ op: "report", text: JSON.stringify(out) });
    await T({ op: "close" });
    return;
  }
  try {
    await checksBeforeExport();
  } catch (e) {
    out.error = String(e && e.stack ? e.stack : e);
  }
  await T({ op: "report", text: JSON.stringify(out) });
  // "Quit" this time: the export is stopped and the program ends.
  await T({ op: "close" });
  try {
    await shownDialog("the quit question again", 2);
    await answer("Quit");
  } catch (e) {
    // Nothing was running any more: the window closed without asking.
  }
})();
