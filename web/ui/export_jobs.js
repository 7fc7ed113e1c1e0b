// A row of the export dialog per export started from it: a progress bar fed by export_poll every
// 250 ms, a Cancel button, and the output path and size or the error at the end; the render
// queue's panel is told of each state.
import * as X from "../lib/export_settings.js";
import { renderQueue } from "../panels/render_queue.js";
import { el } from "./dialogs.js";
import { userText } from "./user_text.js";

const text = (e) => (e && e.message) || String(e);

// The row of the export `jobId`, at the top of `list`.
function exportJobRow(api, list, jobId, outputPath) {
  const li = el("li", { class: "export-job", "data-job": jobId });
  const name = el("span", { class: "export-name" }, outputPath.split("/").pop());
  const bar = el("progress", { max: "1", value: "0", class: "export-bar" });
  const counter = el("span", { class: "export-counter" }, "0 / 0 frames, 0 %");
  const status = el("span", { class: "export-status" }, "running");
  const cancel = el("button", { type: "button", class: "export-cancel" }, "Cancel");
  const outcome = el("div", { class: "export-outcome" });
  const publish = (s) => { if (renderQueue && renderQueue.direct) renderQueue.direct(s); };
  publish({ jobId, outputPath, status: "running", progress: 0 });
  const line = el("div", { class: "export-line" });
  line.append(name, bar, counter, status, cancel);
  li.append(line, outcome);
  list.prepend(li);
  cancel.addEventListener("click", () => {
    api.invoke("export_cancel", { jobId }).catch((e) => { outcome.textContent = text(e); });
  });
  const timer = setInterval(async () => {
    let s;
    try { s = await api.invoke("export_poll", { jobId }); } catch (e) {
      clearInterval(timer);
      outcome.textContent = text(e);
      li.classList.add("failed");
      return;
    }
    publish(s);
    const v = X.rowView(s);
    bar.value = v.value;
    counter.textContent = v.counter;
    status.textContent = v.status;
    li.dataset.status = v.status;
    if (!v.ended) return;
    clearInterval(timer);
    cancel.disabled = true;
    outcome.textContent = v.error ? userText(v.outcome) : v.outcome;
    li.classList.add(v.error ? "failed" : v.status === "complete" ? "done" : "cancelled");
  }, 250);
}

export { exportJobRow };
