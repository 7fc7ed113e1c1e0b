// The assistant's plan, apart from the page: the readiness and context a step is checked and
// dispatched with, the short forms the panel shows, and the run of a plan step by step. The run
// talks to the back end and the editor only through the functions it is given, so node tests
// drive it with fakes.
// The jobs' table (which job the back end can stop, and how) is the assistant's jobs' own.
import * as assistantJobs from "./assistant_jobs.js";
// The words for a step of each tool are the tool table's, read from the back end.
import * as toolWords from "./tool_words.js";

  function sceneTracks(scene) {
    if (!scene || !scene.tracks) return [];
    const t = scene.tracks;
    return [].concat(t.overlay || [], t.main ? [t.main] : [], t.audio || []);
  }

  function sceneElements(scene) {
    const out = [];
    for (const track of sceneTracks(scene)) for (const e of (track && track.elements) || []) out.push({ track, element: e });
    return out;
  }

  // The first selected reference that is still on the scene, with its element.
  function selected(scene, selection) {
    const all = sceneElements(scene);
    for (const ref of selection || []) {
      const hit = all.find((x) => x.element.id === ref.elementId && (!ref.trackId || x.track.id === ref.trackId));
      if (hit) return hit;
    }
    return null;
  }

  // The name of an element on the scene, or "".
  function elementName(scene, id) {
    const hit = sceneElements(scene).find((x) => x.element.id === id);
    return (hit && typeof hit.element.name === "string" && hit.element.name) || "";
  }

  // What pre-flight reads. No media library exists yet, so the asset counts are 0.
  function readinessOf(scene, selection) {
    const s = selected(scene, selection);
    const r = { has_selection: !!s, asset_count: 0, audio_asset_count: 0, video_asset_count: 0,
      timeline_clip_count: sceneElements(scene).length };
    if (s) r.selected_element_id = s.element.id;
    return r;
  }

  // The topmost picture under the playhead other than `except`: overlay tracks lie above the main
  // track, the first overlay on top.
  function pictureAt(scene, playhead, except) {
    const t = Math.max(0, Math.round(playhead || 0));
    for (const { element } of sceneElements(scene)) {
      if (element.id === except || (element.type !== "video" && element.type !== "image") || element.hidden) continue;
      if (t >= element.startTime && t < element.startTime + element.duration) return element;
    }
    return null;
  }

  // The label the timeline shows: a title's words, else the name without the editor's state tags.
  function shownLabel(e) {
    if (e.type === "text" && e.params && typeof e.params.content === "string") return e.params.content;
    return String(e.name || "").replace(/\s*\[[^\]]*\]/g, "");
  }

  // A clip's label without the editor's state tags, so that a clip given no name of its own is
  // known by its file's name ("Image [speed=2]" is the picture red.png).
  function labelFor(e, labelOf) {
    if (e.type === "text") return shownLabel(e);
    const plain = Object.assign({}, e, { name: String(e.name || "").replace(/\s*\[[^\]]*\]/g, "") });
    return String((labelOf && labelOf(plain)) || shownLabel(plain));
  }

  // What the person sees, for the rules that plan against it: every element of the open scene
  // with its track, times, label and a title's text; the selection; the playhead.
  function sceneView(scene, selection, playhead, labelOf) {
    const t = (scene && scene.tracks) || {};
    const kinds = new Map();
    for (const track of t.overlay || []) kinds.set(track, "overlay");
    if (t.main) kinds.set(t.main, "main");
    for (const track of t.audio || []) kinds.set(track, "audio");
    const elements = sceneElements(scene).map(({ track, element: e }) => {
      const x = { id: e.id, kind: e.type, trackId: track.id, trackKind: kinds.get(track) || "overlay",
        start: e.startTime, end: e.startTime + e.duration, label: labelFor(e, labelOf) };
      if (e.type === "text" && e.params && typeof e.params.content === "string") x.text = e.params.content;
      if (e.params && typeof e.params.volume === "number") x.volume = e.params.volume;
      // The pieces of one split file share their media: "the second clip" counts files.
      if (typeof e.mediaId === "string" && e.mediaId) x.media = e.mediaId;
      return x;
    });
    return { elements, selection: (selection || []).map((r) => r.elementId), playhead: Math.max(0, Math.round(playhead || 0)) };
  }

  // The context planning reads: the triage's mode and intent, the selected element, and the
  // picture under the playhead (what "the frame under the playhead" names).
  function planningContext(triage, scene, selection, playhead) {
    const c = { mode: (triage && triage.contextMode) || "execute", intent: (triage && triage.intent) || "edit" };
    const s = selected(scene, selection);
    if (s) c.selectedElement = { id: s.element.id, trackId: s.track.id, type: s.element.type, name: s.element.name || "" };
    if (playhead !== undefined) {
      const p = pictureAt(scene, playhead, s && s.element.id);
      if (p) c.playheadElementId = p.id;
    }
    return c;
  }

  // A step that names a piece an earlier split makes ("elementAt": track and time) names the
  // element now there; the rest of its parameters stay.
  function placedParameters(params, scene) {
    if (!params || typeof params !== "object" || !params.elementAt) return params;
    const at = params.elementAt;
    const out = Object.assign({}, params);
    delete out.elementAt;
    for (const { track, element: e } of sceneElements(scene)) {
      if (track.id === at.trackId && at.timeTicks >= e.startTime && at.timeTicks < e.startTime + e.duration) {
        out.elementId = e.id;
        out.trackId = track.id;
      }
    }
    return out;
  }

  // The context of one dispatch call.
  function dispatchContext(scene, selection, playhead) {
    const s = selected(scene, selection);
    return { selectedElementId: s ? s.element.id : null, selectedTrackId: s ? s.track.id : null,
      playheadTimeTicks: Math.max(0, Math.round(playhead || 0)) };
  }

  // Parameters in one short line: key=value, long values cut.
  function shortParams(params, max) {
    const limit = max || 24;
    if (!params || typeof params !== "object") return "";
    return Object.keys(params).map((k) => {
      let v = params[k];
      v = typeof v === "string" ? v : JSON.stringify(v);
      if (v === undefined) v = "null";
      if (v.length > limit) v = v.slice(0, limit - 1) + "\u2026";
      return k + "=" + v;
    }).join(", ");
  }

  // A time as the timeline's ruler shows it: minutes and seconds, tenths when not whole.
  function clock(ticks) {
    const t = Math.max(0, Math.round((Number(ticks) || 0) / 100000)) / 10;
    const m = Math.floor(t / 60), sec = t - m * 60;
    const whole = Math.abs(sec - Math.round(sec)) < 1e-9;
    const ss = whole ? String(Math.round(sec)).padStart(2, "0") : sec.toFixed(1).padStart(4, "0");
    return m + ":" + ss;
  }

  // An element as the person sees it on the timeline: its label (the name it was given or its
  // file's) and where it sits, "beach.mp4 (0:05–0:10)"; "" when it is not on the scene.
  // labelOf(element), when given, is the timeline's own label; without it a title is named by
  // its text and a clip by its name without the editor's "[...]" tags.
  function ownLabel(e) {
    const text = e.type === "text" && ((e.params && e.params.content) || e.content);
    if (typeof text === "string" && text.trim()) return text.trim();
    const name = typeof e.name === "string" ? e.name.replace(/\s*\[[^\]]*\]/g, "").trim() : "";
    return name || ({ video: "video clip", audio: "sound clip", image: "picture", text: "title" }[e.type] || "clip");
  }
  function elementLabel(scene, id, labelOf) {
    const hit = sceneElements(scene).find((x) => x.element.id === id);
    if (!hit) return "";
    const e = hit.element;
    const name = (labelOf && labelOf(e)) || ownLabel(e);
    const at = typeof e.startTime === "number" && typeof e.duration === "number"
      ? " (" + clock(e.startTime) + "\u2013" + clock(e.startTime + e.duration) + ")" : "";
    return name + at;
  }

  // A parameter's key in words: "font_size" and "fontSize" read "font size".
  function paramWords(k) {
    return String(k).replace(/_/g, " ").replace(/([a-z])([A-Z])/g, (m, a, b) => a + " " + b.toLowerCase()).trim();
  }

  // The parameters that name an element or a track of the scene.
  const ELEMENT_KEYS = /^(elementId|element_id|clipId|clip_id|targetElementId|referenceElementId|reference_element_id|elementIds|clipIds)$/;
  const TRACK_KEYS = /^(trackId|track_id|targetTrackId|sourceTrackId|source_track_id|target_track_id)$/;

  // A step's parameters as the plan shows them: the clips and tracks they name by their labels
  // and times, never their ids; parameters without a value left out.
  function planParams(params, scene, max, labelOf) {
    if (!params || typeof params !== "object") return "";
    const shown = {};
    for (const k of Object.keys(params)) {
      const v = params[k];
      if (v === null || v === undefined) continue;
      if (ELEMENT_KEYS.test(k)) {
        const ids = Array.isArray(v) ? v : [v];
        shown[k === "elementIds" || k === "clipIds" ? "clips" : "clip"] = ids.map((id) => elementLabel(scene, id, labelOf) || "a clip not on the timeline").join(", ");
        continue;
      }
      if (TRACK_KEYS.test(k)) {
        const t = sceneTracks(scene).find((x) => x && x.id === v);
        shown.track = t ? (t.name || t.type + " track") : "a track not on the timeline";
        continue;
      }
      // Records (a place given as a time and a track, a bag of parameters) are the machine's
      // own; the step's label already says them in words.
      if (typeof v === "object" && !(Array.isArray(v) && v.every((x) => typeof x !== "object"))) continue;
      const ticks = /^(.+?)_?[Tt]icks$/.exec(k);
      if (ticks && typeof v === "number") { shown[paramWords(ticks[1])] = +(v / 1000000).toFixed(3) + " s"; continue; }
      shown[paramWords(k)] = v;
    }
    return shortParams(shown, max || 40);
  }

  // The elements a dispatched step names that are not on the scene: a plan never acts on a
  // clip the project does not hold. One issue per step, in the validation's form.
  function unknownElements(steps, replies, scene) {
    const ids = new Set(sceneElements(scene).map((x) => x.element.id));
    const issues = [];
    steps.forEach((s, i) => {
      const planned = replies[i] && replies[i].ok && replies[i].planned;
      if (!planned || typeof planned !== "object") return;
      const named = [planned.element_id, planned.reference_element_id].filter((x) => typeof x === "string" && x);
      const missing = named.find((id) => !ids.has(id));
      if (missing !== undefined)
        issues.push({ code: "unknown_element", message: "There is no clip \u201c" + missing + "\u201d on the timeline.",
          stepId: s.id === undefined ? null : s.id, stepIndex: i });
    });
    return issues;
  }

  // Whether the words ask for the export to go to the render queue: "queue it", "add it to the
  // render queue", not "don't queue it" or "without the queue".
  function asksToQueue(text) {
    const t = String(text || "").toLowerCase().replace(/\u2019/g, "'");
    const re = /\bqueue(?:d|s|ing)?\b/g;
    let m, asked = false;
    while ((m = re.exec(t)) !== null) {
      const before = t.slice(Math.max(0, m.index - 40), m.index);
      const clause = before.split(/[.,;!?]|\b(?:but|then|and)\b/).pop();
      if (/\b(?:don't|dont|do not|not|never|no|without|instead of|rather than|skip(?:ping)?|avoid)\b/.test(clause)) continue;
      asked = true;
    }
    return asked;
  }

  // A failure as a sentence in the editor's own words: the back end's "cannot carry out
  // {kind}: {reason}" without its internal names, tool names as words, clips by their labels.
  function failureText(text, scene, labelOf) {
    let t = String(text === undefined || text === null ? "" : text).trim();
    t = t.replace(/^cannot carry out [A-Za-z]+: /, "");
    const words = (id) => id.replace(/_/g, " ");
    let m;
    if ((m = /^([a-z0-9]+(?:_[a-z0-9]+)+) is no (?:job|setting|timeline job|local audio job) of this editor$/.exec(t)))
      t = "The assistant cannot do \u201c" + words(m[1]) + "\u201d in this editor";
    else if ((m = /^no element (\S+) on the open scene$/.exec(t)))
      t = "There is no clip \u201c" + (elementLabel(scene, m[1], labelOf) || m[1]) + "\u201d on the timeline";
    else if ((m = /^([a-z0-9]+(?:_[a-z0-9]+)+): (.*)$/.exec(t)))
      t = words(m[1]) + ": " + m[2];
    t = t.replace(/\b([a-z0-9]+(?:_[a-z0-9]+)+)\b/g, (id) => words(id));
    if (!t) return "It could not be done.";
    t = t.charAt(0).toUpperCase() + t.slice(1);
    return /[.!?\u201d]$/.test(t) ? t : t + ".";
  }

  // A number as the panel shows it: at most three decimals, "?" when it is not finite.
  function num(v) {
    return typeof v === "number" && isFinite(v) ? String(Math.round(v * 1000) / 1000) : "?";
  }
  function signed(v) {
    return (typeof v === "number" && v >= 0 ? "+" : "") + num(v);
  }
  function words(id) {
    return String(id || "").replace(/_/g, " ");
  }

  // One hole of a tool's words (tool_words.js) in the panel's forms.
  function fillHole(form, v, key) {
    if (form === "#") return num(v);
    if (form === "+") return signed(v);
    return form === "=" ? shortParams({ [key]: v }).slice(key.length + 1) : String(v);
  }

  // Plain words for the kinds whose carrying out is still to come; null for the others.
  function describe(a, nameOf) {
    const p = (a.params && typeof a.params === "object") ? a.params : {};
    switch (a.kind) {
      case "applyEffect":
        return a.is_filter ? "Effect " + (a.filter || a.effect_type) + " (filter look)" : "Effect " + a.effect_type;
      case "applyTransition":
        return "Transition " + a.transition_type + ", " + num(a.duration_seconds) + " s";
      case "setCompositing": {
        const worded = toolWords.toolWords(a.action_type, p, fillHole);
        return worded !== null ? worded : "Composite " + (p.blend || words(a.action_type));
      }
      case "adjustColor":
        return "Colour: " + (words(a.adjustment) || "adjustment") + " " + signed(a.value);
      case "applyColorGrade":
        return "Colour grade " + a.grade_type;
      case "autoColorGrade":
        if (a.mode === "color_match")
          return "Colour: match to " + ((nameOf && a.reference_element_id && nameOf(a.reference_element_id)) || a.reference_element_id || "?");
        return a.mode === "auto_levels" ? "Colour: automatic levels" : "Colour: automatic white balance";
      case "applyAudioEffect":
        return "Audio effect " + a.effect + ", intensity " + num(a.intensity);
      case "muteClip":
        return a.muted ? "Mute clip" : "Unmute clip";
      case "soloTrack":
        return "Solo track " + a.track_id;
      case "timelinePref":
        return toolWords.toolWords(a.action_type, p, fillHole);
      case "processVideo":
        return { denoise: "Denoise", stabilize: "Stabilise", deflicker: "Deflicker" }[a.filter_kind] + " video";
      case "videoRepair":
        return "Enhancement " + a.effect_name;
      case "exportVideo": {
        const parts = [a.format, a.codec, a.resolution, a.quality, a.platform].filter((x) => typeof x === "string" && x);
        return "Export" + (parts.length ? ": " + parts.join(", ") : "");
      }
      case "exportGif":
        return "GIF export" + (a.width !== undefined ? ", " + a.width + " px wide" : "");
      case "extractStillFrame":
        return "Still frame at " + num(a.time_ticks / 1e6) + " s";
      case "generativeJob":
        if (a.job_type === "detect_scene_changes" || a.job_type === "detect_scene_changes_cv")
          return "Scene changes: " + (/^(split|cut)/i.test(String(p.apply || "")) ? "split the clip at each" : "a marker at each");
        if (a.job_type === "remove_silence") return "Remove silence";
        if (a.job_type === "smart_autocut") return "Smart cut" + (p.mode ? " (" + words(p.mode) + ")" : "");
        return null;
      case "stockMediaJob": {
        if (a.action_type === "download_media") return "Download " + shortParams({ url: p.url }, 40).slice(4) + " into the media";
        const what = p.media_type || p.mediaType || "video";
        const verb = a.action_type === "replace_stock_media" ? "Replace with stock " : "Stock ";
        return p.query ? verb + what + ": " + p.query : null;
      }
      default:
        return null;
    }
  }

  // The planned action in one line, for the step's reply. nameOf(elementId), when given, names
  // the element the action works on.
  function actionSummary(planned, nameOf) {
    if (!planned || typeof planned !== "object") return "";
    const plain = describe(planned, nameOf);
    if (plain !== null) {
      const name = planned.element_id && nameOf ? nameOf(planned.element_id) : "";
      return plain + (name ? " on " + name : "");
    }
    // The rest in the short key=value form, the clips it names by their names, never ids, and
    // what holds no value left out.
    const rest = {};
    for (const k of Object.keys(planned)) {
      const v = planned[k];
      if (k === "kind" || v === null || v === undefined || /^(track_id|trackId|source_track_id|target_track_id)$/.test(k)) continue;
      if (/^(element_id|elementId|reference_element_id)$/.test(k) && typeof v === "string") {
        rest.clip = (nameOf && nameOf(v)) || "not on the timeline";
        continue;
      }
      rest[k] = v;
    }
    if (planned.kind === "editorCommand") return "editor command " + planned.type + (planned.payload ? " (" + shortParams(planned.payload) + ")" : "");
    const p = shortParams(rest);
    return planned.kind + (p ? " (" + p + ")" : "");
  }

  // What the run will do with each step, agreed with the validation: a step whose type dispatch
  // routes is known, whatever the validation's own table says, and one dispatch does not route
  // is unknown with dispatch's words. `replies[i]` is dispatch's answer for step i. Answers the
  // validation with its issues and "ok" made to agree.
  function agreeWithDispatch(validation, steps, replies) {
    const out = Object.assign({}, validation, { issues: [] });
    const unrouted = (r) => !!r && r.ok === false && r.code === "unsupported" &&
      /^(Unknown action type|Action type .* is registered but not yet routed)/.test(String(r.message || ""));
    const flagged = new Set();
    for (const issue of (validation && validation.issues) || []) {
      if (issue.code === "unknown_type") {
        if (!unrouted(replies[issue.stepIndex])) continue;
        flagged.add(issue.stepIndex);
      }
      out.issues.push(issue);
    }
    steps.forEach((s, i) => {
      if (!flagged.has(i) && unrouted(replies[i]))
        out.issues.push({ code: "unknown_type", message: replies[i].message, stepId: s.id === undefined ? null : s.id, stepIndex: i });
    });
    out.issues.sort((a, b) => a.stepIndex - b.stepIndex);
    out.ok = out.issues.length === 0 && !!validation;
    return out;
  }

  // Validation issues by step index.
  function issuesByStep(validation) {
    const out = {};
    for (const i of (validation && validation.issues) || []) (out[i.stepIndex] = out[i.stepIndex] || []).push(i);
    return out;
  }

  const QUEUED = ["localAudioJob", "generativeJob", "stockMediaJob", "asyncStub", "timelineAsync"];

  // The editor commands of one step as one edit, so one undo takes the whole step back.
  function oneEdit(edits) {
    return edits.length === 1 ? edits[0] : { type: "batch", payload: { commands: edits } };
  }

  // What a step's line says while its job runs.
  const JOB_WORDS = {
    render_repaired_media: "rendering the repaired copy",
    detect_media_scene_cuts: "finding the scene changes",
    fetch_media: "searching the stock provider",
    download_project_media: "downloading into the project's media",
    measure_frame_color: "measuring the frame",
    load_project_media_index: "reading the media list",
    audio_detect_silence: "finding the silences",
    smart_autocut_ranges: "finding what to cut",
    enqueue_export: "exporting in the render queue",
    separate_stems: "separating the stems",
    isolate_voice: "isolating the voice",
    apply_voice_changer: "changing the voice",
    set_stem_mix: "mixing the stems",
    import_project_media_file: "adding the result to the media",
    get_local_model_status: "checking the on-device models",
    get_local_inference_settings: "reading the engine settings",
    get_server_status: "checking the text model",
    check_server_health: "checking the text model",
    generate_image: "generating the picture",
    generate_tts: "generating the speech",
    generate_music_local: "generating the music",
    generate_script: "writing the script",
    import_generated_media: "adding it to the project's media",
  };
  function jobLine(cmd) { return JOB_WORDS[cmd] || "running " + cmd; }

  // A job whose id the page gives (the jobs' table says which) is given one of its own here, and
  // `cancel` is the call that stops it.
  let jobCount = 0;
  function withCancel(job, io) {
    const J = assistantJobs;
    const row = J && J.JOBS[job.cmd];
    if (!row || !row.given || !job.args || typeof job.args.args !== "object" || !job.args.args) return job;
    const jobId = (io.newJobId ? io.newJobId(job) : "assistant-" + Date.now().toString(36) + "-" + (++jobCount));
    return Object.assign({}, job, { args: Object.assign({}, job.args, { args: Object.assign({}, job.args.args, { jobId }) }),
      cancel: J.cancelCall(job.cmd, jobId) });
  }

  // A step asks for its edits again after each round of jobs that make edits, with the answers of
  // all its jobs so far: a search, then the downloads of what it found, then the placing. Past
  // this many rounds the step is taken to be going round in circles.
  const MOST_ROUNDS = 6;

  // Carries out what agent_planned_edits gave for one step: the page action, then the edits
  // as one undo step, then the jobs in order; a job whose answer makes edits ("then": "edits")
  // asks for them again with the answers (`results`, those of the rounds before first). Answers
  // null on success, else the failure's text.
  async function carryOut(carried, step, planned, io, progress, results, round) {
    const page = carried.page;
    if (page) {
      if (page.action === "undo" || page.action === "redo") {
        const r = await io.edit(page.action);
        if (!r || !r.ok) return (r && r.error) || "the editor refused it";
      } else if (page.action === "seek" && io.seek) io.seek(page.timeTicks);
      else if (page.action === "stepFrame" && io.stepFrame) io.stepFrame(page.direction, page.frameRate);
      else if (io.page) {
        const r = await io.page(page);
        if (r && r.ok === false) return r.error || "the page could not do it";
      } else return "this page cannot " + page.action;
    }
    if (carried.edits && carried.edits.length) {
      const r = await io.edit("apply", oneEdit(carried.edits));
      if (!r || !r.ok) return (r && r.error) || "the editor refused it";
    }
    const answers = (results || []).slice();
    const fresh = [];
    let more = false;
    for (const planned of carried.run || []) {
      const job = withCancel(planned, io);
      progress(job);
      let answer;
      try {
        answer = io.runJob ? await io.runJob(job) : await io.invoke(job.cmd, job.args);
      } catch (e) {
        return String(e && e.message || e);
      }
      if (answer && answer.cancelled) return "cancelled";
      answers.push(answer);
      fresh.push(answer);
      if (job.then === "edits") more = true;
    }
    // A job that made new media of the project (a repaired copy of a clip's media, a download):
    // the media list learns of it before an edit points a clip at it, so the preview finds its
    // file.
    const added = fresh.filter((r) => r && typeof r === "object" && typeof r.assetId === "string" && r.assetId);
    if (added.length && io.mediaAdded) {
      try {
        await io.mediaAdded(added);
      } catch (e) {
        return String(e && e.message || e);
      }
    }
    if (more) {
      if ((round || 0) + 1 >= MOST_ROUNDS) return "the step asked for more jobs than a step may run";
      let next;
      try {
        next = await io.invoke("agent_planned_edits", { args: { planned, project: io.project(),
          context: Object.assign({}, io.context(), { results: answers }) } });
      } catch (e) {
        return String(e && e.message || e);
      }
      return carryOut(next || {}, step, planned, io, progress, answers, (round || 0) + 1);
    }
    return null;
  }

  // Runs the steps in order. `io` gives:
  //   invoke(cmd, args) -> Promise of the answer (rejects with the error text);
  //   readiness(), context() and project(): read again before each step, after the steps
  //     before it acted;
  //   edit(kind, command) -> Promise of { ok, error? }, kind "apply", "undo" or "redo";
  //   seek(ticks) and stepFrame(direction, frameRate), when the interface keeps a playhead;
  //   page(action) -> Promise of { ok, error? }, optional: the other page actions (playback,
  //     selection, the export dialog);
  //   runJob(job) -> Promise of the job's answer, optional: a job with its progress and Cancel
  //     ({ cancelled: true } when the user cancelled it); without it the job is invoked. A job
  //     that the back end can stop carries `cancel` {cmd, args}, the call that stops it;
  //   mediaAdded(answers) -> Promise, optional: jobs made new media of the project (answers
  //     with an "assetId"), before the edits that use it;
  //   newJobId(job), optional: the id a stoppable job runs under;
  //   elementName(id), optional: the name the step's line gives the element;
  //   onStep(index, state): state { phase, text, reply?, job? }, phase one of "checking",
  //     "refused", "dispatching", "failed", "running", "applied".
  // A refusal of pre-flight, a refused dispatch, a step that cannot be carried out here and a
  // failed edit or job stop the run: later steps build on the ones before them.
  async function runPlan(steps, io) {
    const results = [];
    const tell = (i, state) => { results[i] = state; if (io.onStep) io.onStep(i, state); };
    // The edits of the whole run: joined into one undo step at its end (io.joinEdits), unless
    // the run itself went through the history.
    let applied = 0, historyUsed = false;
    const edit = io.edit;
    io = Object.assign({}, io, { edit: async (kind, command) => {
      const r = await edit(kind, command);
      if (kind === "apply" && r && r.ok) applied++;
      if (kind !== "apply") historyUsed = true;
      return r;
    } });
    for (let i = 0; i < steps.length; i++) {
      const step = Object.assign({}, steps[i]);
      if (step.parameters && step.parameters.elementAt && io.scene) step.parameters = placedParameters(step.parameters, io.scene());
      tell(i, { phase: "checking", text: "checking" });
      let pre;
      try {
        pre = await io.invoke("editor_preflight_before_execute", { args: { actionType: step.type, readiness: io.readiness() } });
      } catch (e) {
        tell(i, { phase: "failed", text: String(e) });
        break;
      }
      if (!pre || pre.ok !== true) {
        tell(i, { phase: "refused", text: (pre && pre.message) || "refused" });
        break;
      }
      tell(i, { phase: "dispatching", text: "dispatching" });
      let reply;
      try {
        reply = await io.invoke("agent_dispatch_action", { args: { actionType: step.type,
          parameters: step.parameters === undefined ? null : step.parameters, context: io.context() } });
      } catch (e) {
        tell(i, { phase: "failed", text: String(e) });
        break;
      }
      const base = { reply, code: reply && reply.code, message: (reply && reply.message) || "", summary: actionSummary(reply && reply.planned, io.elementName),
        // Whether the summary is in words, or the edit's own record in the short key=value form.
        worded: !!(reply && reply.planned && typeof reply.planned === "object" && describe(reply.planned, io.elementName) !== null) };
      if (!reply || !reply.ok) {
        tell(i, Object.assign(base, { phase: "failed", text: (reply && reply.code) + ": " + base.message }));
        break;
      }
      const planned = reply.planned || {};
      let carried;
      try {
        carried = await io.invoke("agent_planned_edits", { args: { planned, project: io.project(), context: io.context() } });
      } catch (e) {
        tell(i, Object.assign(base, { phase: "failed", text: String(e && e.message || e), code: "failed", message: "" }));
        break;
      }
      const before = io.project ? JSON.stringify(io.project()) : null;
      const failure = await carryOut(carried || {}, step, planned, io,
        (job) => tell(i, Object.assign({}, base, { phase: "running", text: jobLine(job.cmd), job })));
      // A step that could not be carried out is failed whatever dispatch answered for it: its
      // "ok" and its planning note are not shown beside the failure.
      if (failure !== null) {
        tell(i, Object.assign(base, { phase: "failed", text: failure, code: "failed", message: "" }));
        break;
      }
      // Edits alone that left the project as it was did nothing the person asked for.
      const onlyEdits = carried && !carried.page && !(carried.run && carried.run.length) && carried.edits && carried.edits.length;
      if (onlyEdits && before !== null && JSON.stringify(io.project()) === before) {
        tell(i, Object.assign(base, { phase: "failed", text: "it changed nothing in the project", code: "failed", message: "" }));
        break;
      }
      // A note beside the edits names what of the step was not done, so the line does not say
      // the whole of it was.
      const note = carried && carried.page && carried.page.action === "note" && carried.edits && carried.edits.length
        && typeof carried.page.text === "string" ? carried.page.text : "";
      tell(i, Object.assign(base, { phase: "applied", text: note ? "applied. " + note : "applied" }));
    }
    if (applied > 1 && !historyUsed && io.joinEdits) {
      try { await io.joinEdits(applied); } catch (e) { /* the edits stay, as separate steps */ }
    }
    return results;
  }

  // One frame at the given rate, in ticks, from the playhead in the given direction.
  function frameStep(playhead, direction, frameRate) {
    const rate = typeof frameRate === "number" && frameRate > 0 && isFinite(frameRate) ? frameRate : 30;
    const step = Math.round(1e6 / rate);
    return Math.max(0, Math.round(playhead || 0) + (direction === "prev" ? -step : step));
  }

  export { sceneElements, elementName, elementLabel, readinessOf, planningContext, sceneView, placedParameters, dispatchContext,
    shortParams, planParams, unknownElements, asksToQueue, failureText, actionSummary, agreeWithDispatch, issuesByStep, runPlan,
    frameStep, QUEUED };
