// The kept projects: each project's last answered text in IndexedDB, with its name, when it was
// last changed, and whether the back end refused to read it (such a project is never
// overwritten). The web view keeps the database in the program's data directory. Beside them,
// the small pictures of videos, so that they come back at once after a restart.
const DB = "vornelo", STORE = "projects", META = "meta", THUMBS = "thumbnails";

function open() {
  return new Promise((resolve, reject) => {
    const req = indexedDB.open(DB, 2);
    req.onupgradeneeded = () => {
      const db = req.result;
      if (!db.objectStoreNames.contains(STORE)) db.createObjectStore(STORE, { keyPath: "id" });
      if (!db.objectStoreNames.contains(META)) db.createObjectStore(META);
      if (!db.objectStoreNames.contains(THUMBS)) db.createObjectStore(THUMBS);
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function tx(db, stores, mode, fn) {
  return new Promise((resolve, reject) => {
    const t = db.transaction(stores, mode);
    let out;
    t.oncomplete = () => resolve(out);
    t.onerror = () => reject(t.error);
    t.onabort = () => reject(t.error);
    out = fn(t);
  });
}

function req(r) { return new Promise((res, rej) => { r.onsuccess = () => res(r.result); r.onerror = () => rej(r.error); }); }

async function createStore() {
  const db = await open();
  return {
    // Every project without its text: {id, name, updatedAt, unreadable}.
    list: async () => {
      let all = [];
      await tx(db, [STORE], "readonly", (t) => req(t.objectStore(STORE).getAll()).then((v) => { all = v; }));
      return all.map((p) => ({ id: p.id, name: p.name, updatedAt: p.updatedAt, unreadable: p.unreadable || null }))
        .sort((a, b) => (b.updatedAt || "").localeCompare(a.updatedAt || ""));
    },
    get: async (id) => {
      let v = null;
      await tx(db, [STORE], "readonly", (t) => req(t.objectStore(STORE).get(id)).then((r) => { v = r || null; }));
      return v;
    },
    // Saves a project's text unless it is marked unreadable.
    put: (id, name, text) => tx(db, [STORE], "readwrite", (t) => {
      const s = t.objectStore(STORE);
      req(s.get(id)).then((old) => {
        if (old && old.unreadable) return;
        s.put({ id, name, text, updatedAt: new Date().toISOString(), unreadable: null });
      });
    }),
    markUnreadable: (id, message) => tx(db, [STORE], "readwrite", (t) => {
      const s = t.objectStore(STORE);
      req(s.get(id)).then((old) => { if (old) { old.unreadable = message; s.put(old); } });
    }),
    remove: (id) => tx(db, [STORE], "readwrite", (t) => { t.objectStore(STORE).delete(id); }),
    getLast: async () => {
      let v = null;
      await tx(db, [META], "readonly", (t) => req(t.objectStore(META).get("last")).then((r) => { v = r || null; }));
      return v;
    },
    setLast: (id) => tx(db, [META], "readwrite", (t) => { t.objectStore(META).put(id, "last"); }),
    // A picture's data URL by its key (the asset, its file and the time it shows), or null.
    thumbnail: async (key) => {
      let v = null;
      await tx(db, [THUMBS], "readonly", (t) => req(t.objectStore(THUMBS).get(key)).then((r) => { v = typeof r === "string" ? r : null; }));
      return v;
    },
    keepThumbnail: (key, url) => tx(db, [THUMBS], "readwrite", (t) => { t.objectStore(THUMBS).put(url, key); }),
  };
}

export { createStore };
