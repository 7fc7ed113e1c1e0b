// Panel: the assistant. Each message is sorted by the back end (agent_classify_mode) and tagged
// with its class; small talk and help are answered here, chat goes to the on-device language
// model (chat, with the conversation kept in the page), and an edit goes to planning
// (agent_plan_request) with what the person sees as context. The plan shows as numbered steps
// with the validation's issues beside them, and Run takes it through pre-flight and dispatch
// (lib/assistant_plan.js). A status line says what the on-device AI can do right now, and a media
// file can be transcribed on this computer. Texts from the user and from the back end are shown
// as text, never as markup.
import * as assistantJobs from "../lib/assistant_jobs.js";
import * as P from "../lib/assistant_plan.js";
import * as exportSettings from "../lib/export_settings.js";
import * as localAiStatus from "../lib/local_ai_status.js";
import * as mediaFacts from "../lib/media_facts.js";
import * as mediaList from "../lib/media_list.js";
import * as panels from "../lib/panels.js";
import * as toolWords from "../lib/tool_words.js";
import { clipMedia } from "../ui/clip_media.js";
import { el } from "../ui/dialogs.js";
import { pageUi } from "../ui/page_ui.js";
import { userText } from "../ui/user_text.js";

  // The suggestion chips: each sends its exact text as a chip message.
  const CHIPS = [
    "Clip the best 5 hooks from this video",
    "Autocut this clip and remove silence and dead air",
    "Turn podcast into 15 shorts and schedule top 5",
    "Jump cut on speech pauses in the selected clip",
    "Remove silence and dead air from my talking head clip",
  ];
  const TAGS = { local_social: "small talk", local_help: "help", chat: "chat", execute: "edit" };
  const GREETING = "Hello! I can edit your timeline for you: trim, split, fade, change speed, add text and " +
    "captions, export, and find stock media. Tell me what to do, or pick a suggestion.";
  const HELP = "Here is what I understand: trims, splits, fades, transitions, speed changes, text overlays, " +
    "captions, exports, stock media, and whole videos made from a topic or a script.";

  const NO_PLAN = "No plan: the rules found nothing to do for this request";
  const NO_PLAN_HINT = "Try naming the edit and what it acts on, such as \u201ctrim the selected clip to 5 seconds\u201d or \u201cadd a text overlay saying Hello at the top\u201d.";

  // { from: "user" | "assistant", text, tag?, plan?, waiting? }; a plan is
  // { steps, issues: {index: [issue]}, ok, error?, states: [state], running, runs }.
  const entries = [];
  const history = [];  // the chat turns sent to the model: { role, content }
  let pending = Promise.resolve();
  let view = null;
  let panelApi = null;

  // A clip's label as the timeline shows it.
  function timelineLabel(e) {
    const facts = mediaFacts, media = clipMedia;
    const entry = media && media.named && e.mediaId !== undefined ? media.named(e.mediaId) : null;
    return facts && facts.clipLabel ? facts.clipLabel(e, entry) : "";
  }

  function renderPlan(li, entry) {
    const plan = entry.plan;
    if (!plan.steps.length) {
      li.appendChild(el("div", { class: "muted small plan-hint" }, NO_PLAN_HINT));
      return;
    }
    const ol = el("ol", { class: "plan-steps" });
    plan.steps.forEach((s, i) => {
      const state = plan.states[i];
      const item = el("li", { class: "plan-step" + (state ? " plan-" + state.phase : "") });
      item.dataset.stepId = s.id;
      const head = el("div", { class: "plan-head" });
      // The tool's own name is for the curious, on hover; the step reads as its label.
      head.appendChild(el("span", { class: "plan-label", title: s.type }, s.label || s.type));
      if (s.dependsOn && s.dependsOn.length) head.appendChild(el("span", { class: "plan-deps muted small" }, "after " + s.dependsOn.join(", ")));
      item.appendChild(head);
      const params = P.planParams(s.parameters, panelApi ? panelApi.scene() : null, 40, timelineLabel);
      if (params) item.appendChild(el("div", { class: "plan-params muted small" }, params));
      for (const issue of plan.issues[i] || []) item.appendChild(el("div", { class: "plan-issue error-text small" }, issue.message));
      if (state) {
        const pct = state.phase === "running" && typeof plan.progress === "number" ? " " + plan.progress + " %" : "";
        const said = state.phase === "failed" || state.phase === "refused"
          ? P.failureText(userText(state.text), panelApi ? panelApi.scene() : null, timelineLabel) : userText(state.text);
        item.appendChild(el("div", { class: "plan-state small" }, said + pct));
        if (state.phase === "running" && plan.cancel) {
          item.appendChild(el("button", { type: "button", class: "ghost small plan-cancel",
            onclick: () => { if (plan.cancel) plan.cancel(); } }, "Cancel"));
        }
        // The back end's echo of a step it took is its own record of the command ("ok", the
        // queue it went to); a step carried out shows only its summary in words.
        if (state.reply && state.phase !== "failed") {
          const r = el("div", { class: "plan-reply small" });
          const echo = state.phase !== "applied", summary = state.summary && (echo || state.worded);
          if (echo) {
            r.appendChild(el("code", {}, String(state.code)));
            r.appendChild(el("span", {}, " " + state.message));
          }
          if (summary) r.appendChild(el("div", { class: "muted" }, state.summary));
          if (echo || summary) item.appendChild(r);
        }
      }
      ol.appendChild(item);
    });
    li.appendChild(ol);
    const foot = el("div", { class: "row plan-foot" });
    const count = Object.values(plan.issues).reduce((n, l) => n + l.length, 0);
    foot.appendChild(el("span", { class: "plan-validation small " + (plan.ok ? "good-text" : "error-text") },
      plan.error ? "Validation failed: " + plan.error : plan.ok ? "Validation ok" : count + (count === 1 ? " issue" : " issues") + " found"));
    // A plan runs once: its steps have changed the project, and running them again would do
    // each edit a second time. A new request makes a new plan.
    const ran = !plan.running && (plan.runs || 0) > 0;
    const run = el("button", { type: "button", class: "primary plan-run", onclick: () => runEntry(entry) },
      plan.running ? "Running\u2026" : ran ? "Done" : "Run");
    run.disabled = !!plan.running || ran;
    foot.appendChild(run);
    li.appendChild(foot);
  }

  // The list is small: it is drawn again whole after each change.
  function render() {
    if (!view) return;
    view.textContent = "";
    for (const entry of entries) {
      const li = el("li", { class: "chat-" + entry.from });
      if (entry.tag) li.appendChild(el("em", { class: "chat-tag" }, entry.tag));
      if (entry.waiting) li.appendChild(el("span", { class: "spinner", "aria-label": "waiting" }));
      li.appendChild(el("span", {}, entry.text));
      if (entry.plan) renderPlan(li, entry);
      view.appendChild(li);
    }
    view.scrollTop = view.scrollHeight;
  }
  function add(entry) {
    entries.push(entry);
    render();
  }

  // The page actions a plan step can ask for besides the playhead: playback on the preview,
  // the selection, a still frame, and the export dialog filled with the planned settings.
  async function pageAction(api, a) {
    const ui = pageUi;
    const preview = ui.preview;
    if (a.action === "togglePlayback" || a.action === "stopPlayback") {
      if (!preview || !preview.toggle) return { ok: false, error: "the preview is not shown" };
      if (a.action === "togglePlayback") preview.toggle(); else preview.stop();
      return { ok: true };
    }
    if (a.action === "select") {
      if (!api.select) return { ok: false, error: "this page cannot change the selection from the assistant" };
      api.select([{ trackId: a.trackId, elementId: a.elementId }]);
      if (!api.selection().some((x) => x.elementId === a.elementId)) return { ok: false, error: "element " + a.elementId + " is not on the timeline" };
      return { ok: true };
    }
    if (a.action === "stillFrame") {
      try {
        const path = await stillFrame(api, a.timeTicks);
        if (api.status) api.status("Still frame saved: " + path);
        return { ok: true };
      } catch (e) {
        return { ok: false, error: (e && e.message) || String(e) };
      }
    }
    if (a.action === "note") {
      if (api.status) api.status(a.text);
      return { ok: true };
    }
    if (a.action === "snapping") {
      // As the toolbar's Snap button does it, so the button shows the state.
      const button = document.getElementById("snap");
      const on = ui.timeline && ui.timeline.state ? ui.timeline.state.snapping : null;
      if (!button || on === null) return { ok: false, error: "the timeline's snapping is not shown" };
      if (a.on === undefined || a.on !== on) button.click();
      return { ok: true };
    }
    if (a.action === "openExport") {
      if (!ui.exportDialog) return { ok: false, error: "the export dialog is not available" };
      ui.exportDialog.show();
      fillExport(a.settings || {}, ui.exportDialog);
      return { ok: true };
    }
    return { ok: false, error: "this page cannot " + a.action };
  }

  // A still frame: the frame at the time rendered at the project's canvas size, as a PNG file in
  // the temporary folder (where the export dialog puts an export given no path). Answers its path.
  async function stillFrame(api, t) {
    const project = api.project();
    if (!project) throw new Error("No project is open.");
    const size = (project.settings && project.settings.canvasSize) || {};
    const w = size.width > 0 ? size.width : 1920, h = size.height > 0 ? size.height : 1080;
    const ui = pageUi;
    const paths = ui.exportDialog && ui.exportDialog.mediaPaths ? await ui.exportDialog.mediaPaths() : {};
    const body = JSON.stringify({ args: { mediaTimeTicks: Math.max(0, Math.round(t || 0)), outputSize: { width: w, height: h }, mediaPaths: paths, project } });
    const bridge = self.__VORNELO__;
    const buffer = bridge && bridge.invokeRaw ? await bridge.invokeRaw("render_frame", body) : await api.invoke("render_frame", JSON.parse(body));
    if (!(buffer instanceof ArrayBuffer) || buffer.byteLength < 8) throw new Error("The frame answer has the wrong size.");
    const view = new DataView(buffer);
    const fw = view.getUint32(0, true), fh = view.getUint32(4, true);
    if (!fw || !fh || buffer.byteLength !== 8 + fw * fh * 4) throw new Error("The frame answer has the wrong size.");
    const canvas = document.createElement("canvas");
    canvas.width = fw;
    canvas.height = fh;
    canvas.getContext("2d").putImageData(new ImageData(new Uint8ClampedArray(buffer, 8, fw * fh * 4), fw, fh), 0, 0);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
    if (!blob) throw new Error("The frame could not be written as PNG.");
    const bytes = new Uint8Array(await blob.arrayBuffer());
    return api.invoke("write_temp_media", { bytes: Array.from(bytes), ext: "png" });
  }

  // The dialog's own fields, set from the plan where it names them and the dialog offers the
  // value; what it does not offer is left as it was and said in the dialog.
  function fillExport(settings, exportDialog) {
    const set = (id, v) => { const f = document.getElementById(id); if (f && v !== undefined && v !== null) { f.value = String(v); f.dispatchEvent(new Event("change")); } };
    const { fields, refused } = exportSettings.planned(settings);
    const ids = { format: "export-format", width: "export-width", height: "export-height", fps: "export-fps", quality: "export-quality" };
    for (const [key, id] of Object.entries(ids)) if (key in fields) set(id, fields[key]);
    if (refused.length && exportDialog.say) exportDialog.say(refused.join(" "), true);
  }

  // One job of a step: its progress line carries a Cancel that stops the job in the back end
  // (lib/assistant_jobs.js) and the run at this step; a late answer of a cancelled job is
  // dropped, so nothing of it lands in the project. A queued export takes the media paths
  // the export dialog reads, which only the page knows.
  async function runJob(api, plan, job) {
    const ui = pageUi;
    const spec = job.args && job.args.args;
    if (job.cmd === "enqueue_export" && spec && Array.isArray(spec.jobs)) {
      const paths = ui.exportDialog && ui.exportDialog.mediaPaths ? await ui.exportDialog.mediaPaths() : {};
      job = Object.assign({}, job, { args: { args: { jobs: spec.jobs.map((j) => Object.assign({ mediaPaths: paths }, j)) } } });
    }
    const run = assistantJobs.start(job, {
      invoke: (cmd, args) => api.invoke(cmd, args),
      listen: (name, fn) => api.listen(name, fn),
      sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
      onProgress: (p) => {
        const pct = Math.round(p * 100);
        if (pct !== plan.progress) { plan.progress = pct; render(); }
      },
    });
    plan.cancel = () => run.cancel();
    plan.progress = null;
    render();
    try {
      return await run.result;
    } finally {
      plan.cancel = null;
      plan.progress = null;
    }
  }

  // Pre-flight, dispatch and the translation into edits, step by step; a step's editor commands
  // go through the page's one edit queue as one edit, so the toolbar's Undo takes the whole
  // step back; jobs run with a Cancel beside their line.
  function runEntry(entry) {
    const plan = entry.plan;
    if (!plan || plan.running || plan.runs || !plan.steps.length || !panelApi) return plan && plan.done;
    const api = panelApi;
    plan.running = true;
    plan.states = [];
    render();
    plan.done = P.runPlan(plan.steps, {
      invoke: (cmd, args) => api.invoke(cmd, args),
      readiness: () => P.readinessOf(api.scene(), api.selection()),
      context: () => Object.assign(P.dispatchContext(api.scene(), api.selection(), api.playhead()), plan.queue ? { queueExport: true } : {}),
      project: () => api.project(),
      edit: (kind, command) => api.edit(kind, command),
      scene: () => api.scene(),
      joinEdits: (count) => {
        const project = api.project();
        const id = project && project.metadata && project.metadata.id;
        return id ? api.invoke("editor_join_history", { args: { projectId: id, count } }) : null;
      },
      seek: (t) => api.setPlayhead(Math.max(0, t)),
      stepFrame: (direction, rate) => api.setPlayhead(P.frameStep(api.playhead(), direction, rate)),
      page: (a) => pageAction(api, a),
      runJob: (job) => runJob(api, plan, job),
      mediaAdded: () => mediaList.ready() && mediaList.reload(),
      elementName: (id) => P.elementLabel(api.scene(), id, timelineLabel),
      onStep: (i, state) => { plan.states[i] = state; render(); },
    }).then((states) => {
      plan.running = false;
      plan.runs = (plan.runs || 0) + 1;
      render();
      return states;
    });
    return plan.done;
  }

  async function planFor(api, text, triage) {
    const media = clipMedia;
    const context = Object.assign(P.planningContext(triage, api.scene(), api.selection(), api.playhead()),
      { scene: P.sceneView(api.scene(), api.selection(), api.playhead(), media ? (e) => media.label(e) : null) });
    const answer = await api.invoke("agent_plan_request", { payload: { message: text, context } });
    const list = answer && Array.isArray(answer.steps) ? answer.steps : [];
    // The rules understood the request and say why they cannot plan it, or what they could not tell.
    if (!list.length && answer && typeof answer.reply === "string" && answer.reply)
      return { text: answer.reply, understood: !!answer.understood, needsModel: answer.needsModel !== false };
    // "queue the export", "add it to the render queue": exports of this plan are queued.
    const plan = { steps: list, issues: {}, ok: true, states: [], running: false, context, queue: P.asksToQueue(text) };
    if (!list.length) return { text: NO_PLAN, plan };
    try {
      const v = await api.invoke("agent_validate_workflow", { workflow: list });
      // Each step as dispatch would take it now, so the check names what the run will refuse
      // and nothing it carries out.
      const dctx = P.dispatchContext(api.scene(), api.selection(), api.playhead());
      const replies = await Promise.all(list.map((s) => api.invoke("agent_dispatch_action", { args: { actionType: s.type,
        parameters: s.parameters === undefined ? null : s.parameters, context: dctx } }).catch(() => null)));
      const agreed = P.agreeWithDispatch(v, list, replies);
      // A step on a clip the project does not hold is an issue of the plan, not a surprise of the run.
      const unknown = P.unknownElements(list, replies, api.scene());
      if (unknown.length) {
        agreed.issues = agreed.issues.concat(unknown).sort((a, b) => a.stepIndex - b.stepIndex);
        agreed.ok = false;
      }
      plan.ok = !!agreed.ok;
      plan.issues = P.issuesByStep(agreed);
    } catch (e) {
      plan.ok = false;
      plan.error = String(e);
    }
    const lines = list.map((s, i) => (i + 1) + ". " + s.label + " (" + s.type + ")" +
      (s.dependsOn && s.dependsOn.length ? " after " + s.dependsOn.join(", ") : ""));
    return { text: "Planned " + list.length + (list.length === 1 ? " step: " : " steps: ") + lines.join("; "), plan };
  }

  async function reply(api, text, tag, triage, user) {
    if (tag === "small talk") return { text: GREETING };
    if (tag === "help") return { text: HELP };
    if (tag === "chat") {
      // Whatever the triage said, a request the rules can plan is offered as a plan, and one
      // they know but cannot plan gets their sentence; only a request that names no edit goes
      // to the language model, whose absence is then the answer.
      let planned = null;
      try {
        planned = await planFor(api, text, { contextMode: "execute", intent: "edit" });
        if ((planned.plan && planned.plan.steps.length) || planned.understood) {
          user.tag = TAGS.execute;
          return planned;
        }
      } catch (e) { planned = null; }
      const said = await chat(api, text);
      if (said.ok) return { text: said.text };
      if (planned && planned.needsModel === false && planned.text) return { text: planned.text };
      return { text: said.text };
    }
    try {
      return await planFor(api, text, triage);
    } catch (e) {
      return { text: String(e) };
    }
  }

  // One chat turn: the answer joins the history; an error is shown as the back end wrote it.
  async function chat(api, text) {
    const waiting = { from: "assistant", text: "Thinking\u2026", waiting: true };
    add(waiting);
    try {
      const r = await api.invoke("chat", { payload: { message: text, history: history.slice(), context: null } });
      history.push({ role: "user", content: text }, { role: "assistant", content: r.response });
      return { ok: true, text: r.response };
    } catch (e) {
      return { ok: false, text: (e && e.message) || String(e) };
    } finally {
      entries.splice(entries.indexOf(waiting), 1);
    }
  }

  // The status line: polled every 2 s while the server starts, every 30 s otherwise.
  let statusView = null, statusTimer = null;
  async function refreshStatus(api) {
    let status = null, health = null;
    try { status = await api.invoke("get_server_status", {}); } catch (e) { status = null; }
    try { health = await api.invoke("check_server_health", {}); } catch (e) { health = { error: (e && e.message) || String(e) }; }
    const text = localAiStatus.line(status, health);
    if (statusView) statusView.textContent = text;
    clearTimeout(statusTimer);
    statusTimer = setTimeout(() => refreshStatus(api), localAiStatus.nextPollMs(text));
    return text;
  }

  // Transcription of a media file on this computer; a segment moves the playhead to its start
  // (media seconds on the timeline's clock).
  const transcript = { text: "", segments: [], error: "" };
  let transcriptView = null;
  function renderTranscript(api, words) {
    if (!transcriptView) return;
    transcriptView.textContent = "";
    if (transcript.error) transcriptView.appendChild(el("li", { class: "error" }, transcript.error));
    for (const seg of transcript.segments) {
      const li = el("li", { class: "segment", onclick: () => api.setPlayhead(Math.round(seg.start * 1000000)) });
      li.appendChild(el("span", { class: "segment-time" }, seg.start.toFixed(2) + "\u2013" + seg.end.toFixed(2) + " s "));
      li.appendChild(el("span", {}, seg.text));
      if (words && seg.words.length)
        li.appendChild(el("div", { class: "muted" }, seg.words.map((w) => w.text + " " + w.start.toFixed(2)).join(", ")));
      transcriptView.appendChild(li);
    }
  }
  async function transcribe(api, audioPath, words, progress) {
    transcript.error = "";
    transcript.segments = [];
    if (progress) progress.textContent = "Transcribing\u2026 (runs on this computer)";
    try {
      const r = await api.invoke("transcribe_audio", { audioPath, wordTimestamps: !!words });
      transcript.text = r.text;
      transcript.segments = r.segments;
      if (progress) progress.textContent = r.text || "(no speech found)";
    } catch (e) {
      transcript.error = (e && e.message) || String(e);
      if (progress) progress.textContent = "";
    }
    renderTranscript(api, words);
    return Object.assign({}, transcript);
  }

  // Messages are answered one after another, in the order they were sent.
  function send(api, text, fromHintChip) {
    const user = { from: "user", text };
    add(user);
    pending = pending.then(async () => {
      let tag = "chat", triage = null;
      try {
        triage = await api.invoke("agent_classify_mode", { text, fromHintChip: !!fromHintChip });
        tag = TAGS[triage && triage.mode] || "chat";
      } catch (e) {
        add({ from: "assistant", text: String(e) });
        return;
      }
      user.tag = tag;
      add(Object.assign({ from: "assistant" }, await reply(api, text, tag, triage, user)));
    });
    return pending;
  }

  panels.register({
    id: "assistant", title: "Assistant", order: 30,
    mount(host, api) {
      panelApi = api;
      toolWords.readToolWords((cmd, args) => api.invoke(cmd, args));
      host.classList.add("assistant-panel");
      view = el("ul", { class: "list chat", id: "assistant-log" });
      const box = el("input", { id: "assistant-input", autocomplete: "off", placeholder: "Ask the assistant…" });
      const form = el("form", { class: "row", id: "assistant-form" });
      form.appendChild(box);
      form.appendChild(el("button", { type: "submit", class: "primary", id: "assistant-send" }, "Send"));
      form.addEventListener("submit", (ev) => {
        ev.preventDefault();
        const text = box.value;
        if (!text.trim()) return;
        box.value = "";
        send(api, text, false);
      });
      const chips = el("div", { class: "chips", id: "assistant-chips" });
      for (const c of CHIPS) chips.appendChild(el("button", { type: "button", class: "chip", onclick: () => send(api, c, true) }, c));
      host.appendChild(el("div", { class: "section-title" }, "Assistant"));
      statusView = el("div", { class: "muted", id: "local-ai-status" }, "Local AI: \u2026");
      host.appendChild(statusView);
      host.appendChild(el("button", { type: "button", class: "ghost small", id: "open-models",
        onclick: () => panels.show("models") }, "Models\u2026"));
      host.appendChild(view);
      host.appendChild(chips);
      host.appendChild(form);

      const path = el("input", { type: "text", id: "transcribe-path", placeholder: "/path/to/audio-or-video", size: "32" });
      const words = el("input", { type: "checkbox", id: "transcribe-words" });
      const go = el("button", { type: "button", id: "transcribe-go" }, "Transcribe");
      const progress = el("div", { class: "muted", id: "transcribe-progress" });
      transcriptView = el("ul", { class: "list", id: "transcribe-segments" });
      go.addEventListener("click", () => { if (path.value.trim()) transcribe(api, path.value.trim(), words.checked, progress); });
      const wl = el("label", {});
      wl.append(words, document.createTextNode(" word times"));
      const trow = el("div", { class: "row" });
      trow.append(path, wl, go);
      host.appendChild(el("div", { class: "section-title" }, "Transcribe"));
      host.append(trow, progress, transcriptView);
      render();
      refreshStatus(api);
    },
  });

  // For the window test: send as the form does, read the entries, wait for the answers.
  export const assistant = {
    send: (text, fromHintChip) => (panelApi ? send(panelApi, text, fromHintChip) : Promise.reject(new Error("assistant panel not shown"))),
    entries: () => entries.map((e) => Object.assign({}, e, e.plan ? { plan: Object.assign({}, e.plan, { done: undefined }) } : {})),
    idle: () => pending,
    status: () => (panelApi ? refreshStatus(panelApi) : Promise.reject(new Error("assistant panel not shown"))),
    transcribe: (audioPath, words) =>
      (panelApi ? transcribe(panelApi, audioPath, words, document.getElementById("transcribe-progress"))
        : Promise.reject(new Error("assistant panel not shown"))),
    // The plan of the last answer, and the promise of its current run (for the window test).
    lastPlan: () => { for (let i = entries.length - 1; i >= 0; i--) if (entries[i].plan) return entries[i].plan; return null; },
    // Run on the last answer's plan, as its Run button does; the promise of the run's states.
    runLast: () => { for (let i = entries.length - 1; i >= 0; i--) if (entries[i].plan) return runEntry(entries[i]); return Promise.resolve([]); },
    // Runs steps as a model's plan would give them (steps the rules never plan), as a new answer.
    runSteps: (steps) => {
      const entry = { from: "assistant", text: "Planned " + steps.length + " steps", plan: { steps, issues: {}, ok: true, states: [], running: false } };
      add(entry);
      return runEntry(entry);
    },
  };
