// The project's media library as the page knows it: the entries the back end last listed for
// the open project, and the roads that change it (import, reload, delete), which the Media panel
// carries out once it is mounted. Every other part of the page reads the library here, and may
// follow its changes with onChange.
let panel = null;  // the Media panel's roads, once it is mounted
let list = [];
const listeners = [];

// Whether the Media panel is mounted: until then the library is not known (not: empty).
function ready() { return panel !== null; }
function entries() { return list; }

// The Media panel, as it mounts: its roads (importFiles, importPath, reload, deleteProject,
// selectedEntry, selectedIds).
function attach(roads) { panel = roads; }
// The panel's new listing; those who follow the library hear of it.
function setEntries(next) {
  list = next;
  for (const f of listeners.slice()) f(list);
}
function onChange(f) { listeners.push(f); }

const importFiles = (files) => panel.importFiles(files);
const importPath = (path, type) => panel.importPath(path, type);
const reload = () => panel.reload();
const deleteProject = () => panel.deleteProject();
const selectedEntry = () => panel.selectedEntry();
const selectedIds = () => panel.selectedIds();

export { ready, entries, attach, setEntries, onChange, importFiles, importPath, reload, deleteProject, selectedEntry, selectedIds };
