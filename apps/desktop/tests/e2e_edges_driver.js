// Drives the window's small ways in and out as a hand does: Escape on the Help dialog, a path to
// nothing typed under the monitor, a video added by its path and its sound changed in the
// inspector (whose Parameters then do not list the raw level beside the Sound section), and the
// colour chooser's Select pressed where the chooser lies over the timeline.
(async function () {
  const { T, ui, out, $, sleep, until, click, centre, key, setField, allElements, shot, selectClip, shownDialog, answer, dialog } =
    vorneloE2e({ wait: 20000, step: 20, detail: "status" });
  const paths = JSON.parse(await T({ op: "readFile", name: "edges-paths.json" }));
  const step = async (name, fn) => {
    try { await fn(); } catch (e) { out.steps[name] = Object.assign(out.steps[name] || {}, { error: String(e) }); }
  };
  try {
    await ui.ready;
    await until("the editor", () => ui.state().project);

    await step("help", async () => {
      await click(centre("help-btn"));
      await until("the Help dialog", () => $("help-dialog"));
      await sleep(150);
      await key("Escape");
      await until("Help closed", () => !$("help-dialog") && $("overlay").classList.contains("hidden"), 5000);
      out.steps.help = { closed: true };
    });

    await step("missing", async () => {
      const before = allElements().length;
      await setField("preview-path", paths.missing);
      await click(centre("preview-add-btn"));
      await until("the refusal", () => $("frame-preview-error").textContent !== "");
      await sleep(300);
      out.steps.missing = { error: $("frame-preview-error").textContent, added: allElements().length - before };
      await shot("add-missing");
    });

    await step("sound", async () => {
      const before = new Set(allElements().map((e) => e.id));
      await setField("preview-path", paths.video);
      await click(centre("preview-add-btn"));
      await until("the video", () => allElements().some((e) => !before.has(e.id)));
      await ui.idle();
      const clip = allElements().find((e) => !before.has(e.id));
      await selectClip(clip.id);
      await until("the Sound section", () => $("insp-volume"));
      // The level a step down on the slider, with the keyboard.
      await click(centre("insp-volume"));
      await key("Left");
      await until("a volume set", () => {
        const e = allElements().find((x) => x.id === clip.id);
        return e && e.params && typeof e.params.volume === "number";
      });
      await ui.idle();
      await until("the inspector redrawn", () => $("insp-volume"));
      const listed = $("insp-params");
      out.steps.sound = { kind: clip.type, error: $("frame-preview-error").textContent,
        params: listed ? listed.textContent : "", sound: $("insp-sound") ? $("insp-sound").textContent : "" };
      await shot("inspector-sound");
    });

    await step("chooser", async () => {
      const before = new Set(allElements().map((e) => e.id));
      await click(centre("add-text"));
      await until("a title", () => allElements().some((e) => !before.has(e.id) && e.type === "text"));
      await ui.idle();
      const title = allElements().find((e) => !before.has(e.id) && e.type === "text");
      await selectClip(title.id);
      await until("the title's colour", () => $("insp-text-color"));
      await click(centre("insp-text-color"));
      const d = await shownDialog("the colour chooser", 2);
      const tl = $("timeline").getBoundingClientRect();
      const select = d.buttons.find((b) => b.label === "_Select" || b.label === "Select");
      out.steps.chooser = { buttons: d.buttons.map((b) => b.label),
        overTimeline: !!select && select.y + select.h / 2 > tl.top && select.y + select.h / 2 < tl.bottom };
      await answer(select ? select.label : "Select");
      await sleep(600);
      await ui.idle();
      out.steps.chooser.selected = ui.state().selection.some((s) => s.elementId === title.id);
      out.steps.chooser.open = (await dialog()).shown;
    });
  } catch (e) {
    out.error = String(e) + " " + (e && e.stack ? e.stack : "");
  }
  await T({ op: "report", text: JSON.stringify(out) });
  await T({ op: "close" });
})();
