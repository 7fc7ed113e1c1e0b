// Panel: the model manager. The on-device text model (installed or not, Set up with one bar and
// the phase in words, Clean up after a failed set-up) and one row per catalogue model (size,
// installed or not, its memory need, Download with its own bar, Delete after a confirmation).
// There is no cancel: a stopped download resumes on the next Download.
import * as mm from "../lib/model_manager.js";
import * as panels from "../lib/panels.js";
import { confirm, el } from "../ui/dialogs.js";

const text = (e) => (e && e.message) || String(e);

panels.register({
  id: "models", title: "Models", order: 75,
  mount(host, api) {
    host.appendChild(el("div", { class: "section-title" }, "On-device text model"));
    const state = el("span", { id: "text-model-state", class: "badge" }, "\u2026");
    const setup = el("button", { type: "button", id: "models-setup", class: "primary" }, "Set up on-device AI");
    const cleanup = el("button", { type: "button", id: "models-cleanup", class: "hidden" }, "Clean up");
    const bar = el("progress", { id: "models-setup-bar", max: "100", value: "0", class: "model-bar hidden" });
    const phase = el("span", { id: "models-setup-phase", class: "muted" });
    const error = el("div", { id: "models-setup-error", class: "error" });
    const top = el("div", { class: "row" });
    top.append(state, setup, cleanup);
    host.append(top, el("div", { class: "row" }), error);
    top.nextSibling.append(bar, phase);
    host.appendChild(el("div", { class: "muted small" },
      "Downloads cannot be cancelled; a stopped download resumes on the next Download."));
    host.appendChild(el("div", { class: "section-title" }, "Generation models"));
    const list = el("ul", { class: "list", id: "model-rows" });
    host.appendChild(list);
    const rows = new Map();  // model id -> row parts

    async function refreshText() {
      try {
        const installed = await api.invoke("check_models_installed", {});
        state.textContent = installed ? "Installed" : "Not installed";
        state.className = "badge " + (installed ? "saved" : "unsaved");
      } catch (e) { state.textContent = text(e); }
    }

    function buildRow(r) {
      const v = mm.rowView(r);
      const li = el("li", { class: "model-row" + (r.installed ? " installed" : ""), "data-model": r.model_id });
      const parts = {
        li,
        name: el("span", { class: "model-label" }, v.label),
        size: el("span", { class: "model-size muted" }, v.size),
        state: el("span", { class: "model-state badge " + (r.installed ? "saved" : "unsaved") }, v.state),
        need: el("span", { class: "model-need muted" }, v.requirement),
        bar: el("progress", { class: "model-bar hidden", max: "100", value: "0" }),
        message: el("span", { class: "model-message" }, v.note),
        download: null,
        remove: el("button", { type: "button", class: "model-delete" + (v.canDelete ? "" : " hidden") }, "Delete"),
      };
      li.append(parts.name, parts.size, parts.state, parts.need);
      if (v.canDownload) {
        parts.download = el("button", { type: "button", class: "model-download" }, "Download");
        parts.download.addEventListener("click", () => download(r.model_id));
        li.appendChild(parts.download);
      }
      parts.remove.addEventListener("click", () => remove(r.model_id));
      li.append(parts.remove, parts.bar, parts.message);
      return parts;
    }

    async function refreshRows() {
      let status;
      try { status = await api.invoke("get_local_model_status", {}); }
      catch (e) { list.textContent = text(e); return; }
      for (const r of status) {
        const old = rows.get(r.model_id);
        const parts = buildRow(r);
        if (old) { parts.message.textContent = old.message.textContent || parts.message.textContent; old.li.replaceWith(parts.li); }
        else list.appendChild(parts.li);
        rows.set(r.model_id, parts);
      }
    }

    function downloading(id, percent) {
      const r = rows.get(id);
      if (!r) return;
      r.bar.classList.remove("hidden");
      r.li.classList.add("downloading");
      r.bar.value = percent;
      r.state.textContent = mm.downloadingText(percent);
      if (r.download) r.download.disabled = true;
    }

    async function download(id) {
      const r = rows.get(id);
      r.message.textContent = "";
      downloading(id, 0);
      try { r.message.textContent = await api.invoke("download_local_model", { modelId: id }); }
      catch (e) { r.message.textContent = text(e); }
      await refreshRows();
    }

    async function remove(id) {
      const label = mm.label(id);
      if (!(await confirm("Delete " + label + "?", "The model's files are removed from this computer.", "Delete"))) return;
      let message;
      try { message = await api.invoke("delete_local_model", { modelId: id }); }
      catch (e) { message = text(e); }
      await refreshRows();
      const r = rows.get(id);
      if (r) r.message.textContent = message;
    }

    setup.addEventListener("click", async () => {
      setup.disabled = true;
      error.textContent = "";
      cleanup.classList.add("hidden");
      bar.classList.remove("hidden");
      bar.value = 0;
      try {
        await api.invoke("download_models", {});
        phase.textContent = mm.phaseText("complete");
      } catch (e) {
        error.textContent = text(e);
        cleanup.classList.remove("hidden");
      }
      setup.disabled = false;
      await refreshText();
    });
    cleanup.addEventListener("click", async () => {
      try { await api.invoke("cleanup_stale_download", {}); error.textContent = "Cleaned up."; }
      catch (e) { error.textContent = text(e); }
      cleanup.classList.add("hidden");
    });

    api.listen("download:progress", ({ payload }) => { bar.classList.remove("hidden"); bar.value = payload; });
    api.listen("download:phase", ({ payload }) => { phase.textContent = mm.phaseText(payload); });
    api.listen("download:extracting", () => { phase.textContent = mm.UNPACKING; });
    api.listen("local-model-download:progress", ({ payload }) => downloading(payload.model_id, payload.percent));

    refreshText();
    refreshRows();
  },
});
