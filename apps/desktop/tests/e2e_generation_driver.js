// Drives on-device generation in the real window: the Generate panel's model rows, an image from
// the stand-in engine shown and added to the media, a title card previewed, the video buttons,
// and the media panel's Upscale action. Session "generate-missing" runs with no model at all.
(async function () {
  const { T, ui, V, out, $, sleep, input, until, centreOf, click, inv, press, panel, shot } =
    vorneloE2e({ wait: 15000, step: 25, pressAlign: "center", shotPause: 100 });
  const edge = (e, colour) => { const r = e.getBoundingClientRect(); return { x: Math.round(r.left + 1), y: Math.round(r.top + r.height / 2), colour, want: true }; };
  const model = (id) => $("gen-model-" + id);
  const rowState = (id) => ({ state: model(id).dataset.state, text: model(id).querySelector(".gen-model-text").textContent,
    download: !model(id).querySelector(".gen-download").hidden, error: model(id).querySelector(".gen-model-error").textContent });
  const names = () => V.mediaList.entries().map((e) => e.name);
  // The Generate panel open, with the state of its model rows.
  const openModelRows = async () => {
    await ui.ready;
    await ui.idle();
    await inv("set_local_image_gen", { enabled: true });
    await panel("media");  // the media panel mounts first: results go into its list
    await panel("generate");
    await until("model rows", () => model("flux_klein_4b") && model("flux_klein_4b").dataset.state !== "unknown" &&
      model("real_esrgan_x4").dataset.state !== "unknown");
    out.steps.rows = { image: rowState("flux_klein_4b"), music: rowState("ace_step_3b"), upscale: rowState("real_esrgan_x4"),
      generateDisabled: $("gen-image-go").disabled };
  };
  // Session "generate-missing": a row without its model, and its download answered.
  const withoutModels = async () => {
    model("flux_klein_4b").scrollIntoView({ block: "center" });
    await shot("generate-missing", [edge(model("flux_klein_4b"), "#d9a33a")]);
    await press(model("flux_klein_4b").querySelector(".gen-download"));
    await until("download answer", () => rowState("flux_klein_4b").error !== "");
    out.steps.download = rowState("flux_klein_4b");
  };
  // An image from a prompt, shown in the panel and added to the media.
  const generateAnImage = async () => {
    $("gen-prompt").value = "-a blue square";
    $("gen-width").value = "320";
    $("gen-height").value = "100";
    await press("gen-image-go");
    await until("generation running", () => $("gen-image-elapsed").textContent !== "" || !$("gen-image-result").hidden ||
      /error/.test($("gen-image-message").className), 5000);
    out.steps.running = { elapsed: $("gen-image-elapsed").textContent, busy: $("gen-image-go").disabled };
    await until("image", () => (!$("gen-image-result").hidden && $("gen-image-result").naturalWidth > 0) ||
      /error/.test($("gen-image-message").className), 60000);
    const img = $("gen-image-result");
    await until("image in media", () => names().some((n) => /^generated-.*\.jpg$/.test(n)) || /error/.test($("gen-image-message").className), 15000);
    out.steps.image = { message: $("gen-image-message").textContent, w: img.naturalWidth, h: img.naturalHeight,
      media: names().filter((n) => n.startsWith("generated-")).length };
    img.scrollIntoView({ block: "center" });
    await shot("generate-image", [Object.assign(centreOf(img.getBoundingClientRect()), { colour: "#3366ee", want: true, label: "generated picture" })]);
  };
  // The text-to-video button says it is not here yet.
  const videoButton = async () => {
    await press("gen-t2v");
    await until("coming soon", () => $("gen-video-message").textContent !== "");
    out.steps.t2v = $("gen-video-message").textContent;
  };
  // A title card: an odd width refused, then one previewed.
  const titleCard = async () => {
    $("card-text-1").value = "Hello";
    $("card-width").value = "321";
    await press("card-render");
    await until("card refusal", () => $("card-message").textContent !== "");
    out.steps.cardRefused = $("card-message").textContent;
    $("card-width").value = "320";
    $("card-height").value = "180";
    $("card-duration").value = "1";
    $("card-fps").value = "10";
    await press("card-render");
    await until("card", () => $("card-preview").videoWidth > 0 ||
      (/error/.test($("card-message").className) && $("card-message").textContent !== out.steps.cardRefused), 60000);
    out.steps.card = { message: $("card-message").textContent, w: $("card-preview").videoWidth, h: $("card-preview").videoHeight,
      duration: String($("card-preview").duration) };
  };
  // The generated image upscaled from the media panel's Upscale action.
  const upscaleTheImage = async () => {
    await panel("media");
    const entry = V.mediaList.entries().find((e) => /^generated-.*\.jpg$/.test(e.name));
    const row = () => document.querySelector('[data-asset-id="' + entry.id + '"]');
    await until("row of the generated image", () => row());
    await press(row());
    await until("selected", () => !$("media-upscale").disabled);
    await press("media-upscale");
    const upRow = () => $("media-upscale-box").querySelector(".gen-model");
    await until("upscale model row", () => upRow() && upRow().dataset.state === "ready");
    out.steps.scales = Array.from($("media-upscale-scale").options).map((o) => o.value);
    await press("media-upscale-go");
    await until("upscaled", () => /Added|rror|fail/.test($("media-upscale-message").textContent) &&
      !/^Upscaling/.test($("media-upscale-message").textContent), 60000);
    const up = V.mediaList.entries().find((e) => /-upscaled-2x\.jpg$|-upscaled-2x\.png$/.test(e.name));
    out.steps.upscale = { message: $("media-upscale-message").textContent, name: up && up.name, width: up && up.width,
      height: up && up.height };
    await shot("upscale", []);
  };
  // Every other session: an image, a title card, the video buttons and an upscale.
  const generateAndUpscale = async () => {
    await generateAnImage();
    await videoButton();
    await titleCard();
    await upscaleTheImage();
  };
  const session = (await T({ op: "readFile", name: "session.txt" })).trim();
  try {
    await openModelRows();
    await (session === "generate-missing" ? withoutModels : generateAndUpscale)();
  } catch (e) { out.error = String(e) + " at " + String(e && e.stack); }
  await T({ op: "report", text: JSON.stringify(out) });
  await T({ op: "close" });
})();
