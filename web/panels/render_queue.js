// Panel: render queue. Lists the queued exports with their status and progress, kept current by
// "render-queue:update" (each event carries one job; its row is replaced by id). Adding,
// cancelling a queued job and clearing send no event, so the list is fetched again after them.
import * as panels from "../lib/panels.js";
import { el } from "../ui/dialogs.js";
import { userText } from "../ui/user_text.js";

const text = (e) => (e && e.message) || String(e);
const baseName = (p) => String(p || "").split("/").pop();
let refresh = null;  // set once the panel is mounted
// Direct exports of the export dialog, by job id, with the panel's row drawer once mounted.
const directs = new Map();
let drawDirect = null;

// A direct export's snapshot (export_poll's answer): listed beside the queued jobs.
function direct(s) {
  if (!s || !s.jobId) return;
  directs.set(s.jobId, s);
  if (drawDirect) drawDirect(s);
}

// Queues one export; its label is the output's file name, or "Untitled export".
async function enqueue(api, spec) {
  const label = spec.label || baseName(spec.outputPath) || "Untitled export";
  const ids = await api.invoke("enqueue_export", { args: { jobs: [Object.assign({}, spec, { label })] } });
  if (refresh) await refresh();
  return ids;
}

panels.register({
  id: "render-queue", title: "Render queue", order: 55,
  mount(host, api) {
    const clear = el("button", { type: "button", id: "render-queue-clear" }, "Clear finished");
    const message = el("div", { class: "muted", id: "render-queue-message" });
    const list = el("ul", { class: "list", id: "render-queue-jobs" });
    const directList = el("ul", { class: "list", id: "render-queue-direct" });
    const rows = new Map();  // job id -> row parts
    const directRows = new Map();
    host.appendChild(el("div", { class: "section-title" }, "Render queue"));
    const bar = el("div", { class: "row" });
    bar.append(clear);
    host.append(bar, message, list, directList);

    // A direct export runs beside the queue, not in it; its row says so and cancels it.
    drawDirect = (s) => {
      let r = directRows.get(s.jobId);
      if (!r) {
        const li = el("li", { "data-export": s.jobId });
        const name = el("span", { class: "rq-name" });
        const status = el("span", { class: "rq-status" });
        const progress = el("progress", { max: "1", value: "0", class: "rq-bar" });
        const cancel = el("button", { type: "button", class: "rq-cancel" }, "Cancel");
        const error = el("span", { class: "rq-error" });
        cancel.addEventListener("click", () => {
          api.invoke("export_cancel", { jobId: s.jobId }).catch((e) => { message.textContent = text(e); });
        });
        li.append(name, status, progress, cancel, error);
        directList.prepend(li);
        r = { li, name, status, progress, cancel, error };
        directRows.set(s.jobId, r);
      }
      r.name.textContent = "Export: " + (baseName(s.outputPath) || s.jobId);
      r.name.title = s.outputPath || "";
      r.status.textContent = s.status;
      r.progress.value = s.status === "complete" ? 1 : s.progress || 0;
      r.cancel.hidden = s.status !== "running";
      r.error.textContent = userText(s.error || "");
      r.li.className = "rq-direct rq-" + s.status;
    };
    for (const s of directs.values()) drawDirect(s);

    function show(job) {
      let r = rows.get(job.id);
      if (!r) {
        const li = el("li", { "data-job": job.id });
        const name = el("span", { class: "rq-name" });
        const status = el("span", { class: "rq-status" });
        const progress = el("progress", { max: "1", value: "0", class: "rq-bar" });
        const cancel = el("button", { type: "button", class: "rq-cancel" }, "Cancel");
        const error = el("span", { class: "rq-error" });
        cancel.addEventListener("click", async () => {
          try {
            await api.invoke("cancel_render_job", { jobId: job.id });
            await load();
          } catch (e) { message.textContent = text(e); }
        });
        li.append(name, status, progress, cancel, error);
        list.appendChild(li);
        r = { li, name, status, progress, cancel, error };
        rows.set(job.id, r);
      }
      r.name.textContent = job.label || baseName(job.outputPath) || job.id;
      r.name.title = job.outputPath || "";
      r.status.textContent = job.status;
      r.progress.value = job.progress || 0;
      r.cancel.hidden = !(job.status === "queued" || job.status === "running");
      r.error.textContent = userText(job.error || "");
      r.li.className = "rq-" + job.status;
    }

    async function load() {
      try {
        const jobs = await api.invoke("list_render_queue", {});
        const keep = new Set(jobs.map((j) => j.id));
        for (const [id, r] of rows) if (!keep.has(id)) { r.li.remove(); rows.delete(id); }
        for (const j of jobs) show(j);
        // Queue order, whatever order the rows arrived in.
        for (const j of jobs) list.appendChild(rows.get(j.id).li);
      } catch (e) { message.textContent = text(e); }
    }
    refresh = load;

    api.listen("render-queue:update", ({ payload }) => {
      const job = typeof payload === "string" ? JSON.parse(payload) : payload;
      if (job && job.id) show(job);
    });
    clear.addEventListener("click", async () => {
      try {
        await api.invoke("clear_completed", {});
        await load();
      } catch (e) { message.textContent = text(e); }
    });
    load();
  },
});

export const renderQueue = { enqueue, direct };
