// The settings screen: the six API-key services ("saved" or "not saved"; a key is never shown
// or echoed), the default speech provider, the local inference switches, and sign-in with the
// two providers. Every change is saved at once by its command.
import * as panels from "../lib/panels.js";
import { el, open } from "./dialogs.js";

const SERVICES = [["pexels", "Pexels (stock media)"], ["pixabay", "Pixabay (stock media)"], ["unsplash", "Unsplash (photos)"],
  ["fai", "fal (generation)"], ["elevenlabs", "ElevenLabs (speech)"], ["inworld", "Inworld (speech)"]];
const PROVIDERS = ["local", "elevenlabs", "inworld", "fal"];

function openSettings(ipc, status) {
  let refresh = () => {};
  const close = open((d, closeIt) => {
    d.id = "settings-dialog";
    d.appendChild(el("h2", {}, "Settings"));
    d.appendChild(el("div", { class: "section-title" }, "API keys"));
    const table = el("table");
    d.appendChild(table);
    const rows = {};
    for (const [service, title] of SERVICES) {
      const tr = el("tr");
      tr.appendChild(el("td", {}, title));
      const badge = el("span", { class: "badge unsaved", id: "key-state-" + service }, "…");
      const tdb = el("td"); tdb.appendChild(badge); tr.appendChild(tdb);
      const key = el("input", { type: "password", id: "key-" + service, placeholder: "paste a key", autocomplete: "off" });
      const tdk = el("td"); tdk.appendChild(key); tr.appendChild(tdk);
      const save = el("button", { type: "button", id: "key-save-" + service }, "Save");
      const del = el("button", { type: "button", id: "key-remove-" + service, class: "danger" }, "Remove");
      const tda = el("td"); tda.appendChild(save); tda.appendChild(del); tr.appendChild(tda);
      save.addEventListener("click", async () => {
        const value = key.value;
        key.value = "";
        try { await ipc.invoke("save_api_key", { service, key: value }); status("Saved the key for " + title + "."); }
        catch (e) { status(String(e), true); }
        refresh();
      });
      del.addEventListener("click", async () => {
        try { await ipc.invoke("delete_api_key", { service }); status("Removed the key for " + title + "."); }
        catch (e) { status(String(e), true); }
        refresh();
      });
      rows[service] = badge;
      table.appendChild(tr);
    }
    d.appendChild(el("div", { class: "section-title" }, "Speech and local inference"));
    const g = el("div", { class: "fields" });
    g.appendChild(el("label", { for: "tts-provider" }, "Speech provider"));
    const sel = el("select", { id: "tts-provider" });
    const none = el("option", { value: "" }, "not chosen");
    none.disabled = true;
    sel.appendChild(none);
    for (const p of PROVIDERS) sel.appendChild(el("option", { value: p }, p));
    g.appendChild(sel);
    const flags = [["local_tts_enabled", "set_local_tts", "Local speech"], ["local_image_gen_enabled", "set_local_image_gen", "Local images"],
      ["prefer_on_device_ai", "set_prefer_on_device_ai", "Prefer on-device AI"]];
    const boxes = {};
    for (const [field, cmd, title] of flags) {
      g.appendChild(el("label", { for: "flag-" + field }, title));
      const b = el("input", { type: "checkbox", id: "flag-" + field, class: "check" });
      b.addEventListener("change", async () => {
        try { await ipc.invoke(cmd, { enabled: b.checked }); status(title + (b.checked ? " on." : " off.")); }
        catch (e) { status(String(e), true); }
        refresh();
      });
      boxes[field] = b;
      g.appendChild(b);
    }
    sel.addEventListener("change", async () => {
      try { await ipc.invoke("set_default_tts_provider", { provider: sel.value }); status("Speech provider: " + sel.value + "."); }
      catch (e) { status(String(e), true); }
      refresh();
    });
    d.appendChild(g);
    d.appendChild(el("div", { class: "section-title" }, "Sign in"));
    const signin = el("div", { class: "stack" });
    const cid = el("input", { id: "oauth-client-id", placeholder: "OAuth client id", autocomplete: "off" });
    const result = el("div", { id: "oauth-result", class: "muted small" }, "Not signed in.");
    const br = el("div", { class: "row" });
    for (const [cmd, title] of [["start_oauth_google", "Sign in with Google"], ["start_oauth_apple", "Sign in with Apple"]]) {
      br.appendChild(el("button", { type: "button", id: cmd, onclick: async () => {
        const clientId = cid.value.trim();
        if (!clientId) { result.textContent = "Type the client id first."; return; }
        result.textContent = "Waiting for the browser: finish signing in there…";
        try {
          // The answer holds the code and, for Google, the verifier: neither is shown.
          await ipc.invoke(cmd, { clientId });
          result.textContent = "Signed in with " + (cmd.includes("google") ? "Google" : "Apple") + ".";
        } catch (e) {
          const text = String(e);
          result.textContent = /cancel|denied/i.test(text) ? "Sign-in cancelled: " + text : "Sign-in failed: " + text;
        }
      } }, title));
    }
    signin.appendChild(cid); signin.appendChild(br); signin.appendChild(result);
    d.appendChild(signin);
    const a = el("div", { class: "actions" });
    a.appendChild(el("button", { type: "button", id: "settings-models", onclick: () => {
      closeIt();
      panels.show("models");
    } }, "On-device models\u2026"));
    a.appendChild(el("button", { type: "button", id: "settings-close", onclick: () => closeIt() }, "Close"));
    d.appendChild(a);
    refresh = async () => {
      try {
        const keys = await ipc.invoke("get_api_keys", {});
        for (const [service] of SERVICES) {
          rows[service].textContent = keys[service] ? "saved" : "not saved";
          rows[service].className = "badge " + (keys[service] ? "saved" : "unsaved");
        }
        const s = await ipc.invoke("get_local_inference_settings", {});
        sel.value = s.default_tts_provider;
        for (const [field] of flags) boxes[field].checked = !!s[field];
      } catch (e) { status(String(e), true); }
    };
    refresh();
  });
  return { close, refresh: () => refresh() };
}

export { openSettings };
