// Panel: the assistant. Each message is sorted by the back end (agent_classify_mode) and tagged
// with its class; small talk and help are answered here, chat waits for the on-device model, and
// an edit goes to planning (agent_repair_workflow). Texts from the user and from the back end
// are shown as text, never as markup.
(function (root) {
  "use strict";
  const { el } = root.Vornelo.dialogs;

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
  const CHAT = "Answers in words need the on-device assistant model, which is not set up yet.";

  const entries = [];  // { from: "user" | "assistant", text, tag? }
  let pending = Promise.resolve();
  let view = null;

  // The list is small: it is drawn again whole after each change.
  function render() {
    if (!view) return;
    view.textContent = "";
    for (const entry of entries) {
      const li = el("li", { class: "chat-" + entry.from });
      if (entry.tag) li.appendChild(el("em", { class: "chat-tag" }, entry.tag));
      li.appendChild(el("span", {}, entry.text));
      view.appendChild(li);
    }
    view.scrollTop = view.scrollHeight;
  }
  function add(entry) {
    entries.push(entry);
    render();
  }

  async function reply(api, text, tag) {
    if (tag === "small talk") return GREETING;
    if (tag === "help") return HELP;
    if (tag === "chat") return CHAT;
    try {
      const steps = await api.invoke("agent_repair_workflow", { payload: { message: text, workflow: [], context: null } });
      const list = Array.isArray(steps) ? steps : [];
      if (!list.length) return "No plan: the rules found nothing to do for this request";
      const lines = list.map((s, i) => (i + 1) + ". " + s.label + " (" + s.type + ")" +
        (s.dependsOn && s.dependsOn.length ? " after " + s.dependsOn.join(", ") : ""));
      return "Planned " + list.length + (list.length === 1 ? " step: " : " steps: ") + lines.join("; ");
    } catch (e) {
      return String(e);
    }
  }

  // Messages are answered one after another, in the order they were sent.
  function send(api, text, fromHintChip) {
    const user = { from: "user", text };
    add(user);
    pending = pending.then(async () => {
      let tag = "chat";
      try {
        const c = await api.invoke("agent_classify_mode", { text, fromHintChip: !!fromHintChip });
        tag = TAGS[c && c.mode] || "chat";
      } catch (e) {
        add({ from: "assistant", text: String(e) });
        return;
      }
      user.tag = tag;
      add({ from: "assistant", text: await reply(api, text, tag) });
    });
    return pending;
  }

  let panelApi = null;
  root.Vornelo.panels.register({
    id: "assistant", title: "Assistant", order: 30,
    mount(host, api) {
      panelApi = api;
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
      host.appendChild(view);
      host.appendChild(chips);
      host.appendChild(form);
      render();
    },
  });

  // For the window test: send as the form does, read the entries, wait for the answers.
  root.Vornelo.assistant = {
    send: (text, fromHintChip) => (panelApi ? send(panelApi, text, fromHintChip) : Promise.reject(new Error("assistant panel not shown"))),
    entries: () => entries.map((e) => Object.assign({}, e)),
    idle: () => pending,
  };
})(self);
