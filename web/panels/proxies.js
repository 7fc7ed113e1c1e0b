// Panel: proxies. Makes a scaled-down, all-key-frame copy of a video file in the background,
// shows each job's progress with a Cancel button and its outcome, and switches the use of
// proxies in the preview on or off. The preview hands its media paths through
// resolve_media_paths with mode "preview"; export uses mode "export".
import * as panels from "../lib/panels.js";
import { el } from "../ui/dialogs.js";

const text = (e) => (e && e.message) || String(e);

panels.register({
  id: "proxies", title: "Proxies", order: 50,
  mount(host, api) {
    const path = el("input", { type: "text", id: "proxy-source", placeholder: "/path/to/video.mp4", size: "40" });
    const make = el("button", { type: "button", id: "proxy-make" }, "Make proxy");
    const use = el("input", { type: "checkbox", id: "proxy-use", checked: "" });
    const message = el("div", { class: "muted", id: "proxy-message" });
    const list = el("ul", { class: "list", id: "proxy-jobs" });
    const rows = new Map();  // job id -> row parts

    host.appendChild(el("div", { class: "section-title" }, "Proxies"));
    const form = el("div", { class: "row" });
    form.append(path, make);
    host.appendChild(form);
    const sw = el("label", { class: "proxy-switch" });
    sw.append(use, document.createTextNode(" Use proxies"));
    host.append(sw, message, list);

    function row(jobId, source) {
      let r = rows.get(jobId);
      if (r) return r;
      const li = el("li", { "data-job": jobId });
      const name = el("span", { class: "proxy-name" }, source.split("/").pop());
      const bar = el("progress", { max: "1", value: "0", class: "proxy-bar" });
      const pct = el("span", { class: "proxy-pct" }, "0 %");
      const cancel = el("button", { type: "button", class: "proxy-cancel" }, "Cancel");
      const outcome = el("span", { class: "proxy-outcome" });
      cancel.addEventListener("click", () => {
        api.invoke("cancel_proxy_job", { jobId }).catch((e) => { outcome.textContent = text(e); });
      });
      li.append(name, bar, pct, cancel, outcome);
      list.prepend(li);
      r = { li, bar, pct, cancel, outcome };
      rows.set(jobId, r);
      return r;
    }

    api.listen("proxy:progress", ({ payload }) => {
      const r = row(payload.jobId, payload.sourcePath);
      r.bar.value = payload.progress;
      r.pct.textContent = Math.round(payload.progress * 100) + " %";
    });
    api.listen("proxy:done", ({ payload }) => {
      const r = row(payload.jobId, payload.sourcePath);
      r.bar.value = 1;
      r.pct.textContent = "100 %";
      r.cancel.disabled = true;
      // The proxy is the program's own copy in its cache: the row names its source already, and
      // says that the copy is there (the cache path stays with the row, for inspection).
      r.outcome.textContent = payload.reused ? "ready (made before)" : "ready";
      r.li.dataset.proxyPath = payload.proxyPath;
      r.li.classList.add("done");
    });
    api.listen("proxy:error", ({ payload }) => {
      const r = row(payload.jobId, payload.sourcePath);
      r.cancel.disabled = true;
      r.outcome.textContent = payload.error;
      r.li.classList.add("failed");
    });

    make.addEventListener("click", async () => {
      const sourcePath = path.value.trim();
      if (!sourcePath) { message.textContent = "Give the path of a video file."; return; }
      message.textContent = "";
      try {
        const r = await api.invoke("generate_proxy", { sourcePath });
        row(r.jobId, r.sourcePath);
      } catch (e) {
        message.textContent = text(e);
      }
    });
    use.addEventListener("change", async () => {
      try {
        use.checked = await api.invoke("toggle_proxies", { enabled: use.checked });
      } catch (e) {
        message.textContent = text(e);
      }
    });
  },
});
