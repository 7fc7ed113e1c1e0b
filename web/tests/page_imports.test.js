// The page as modules: every file of web/ reads only the names it declares, the names it
// imports, and the names the web view itself gives (the language's own, the browser's, the
// program's bridge), and reaches no part of the page through the window. Each import names a
// file of the page and what that file exports.
import assert from "node:assert";
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { createRequire } from "node:module";
import { fileURLToPath, pathToFileURL } from "node:url";

const require = createRequire(import.meta.url);
const acorn = require("acorn");
const findGlobals = require("acorn-globals");

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

// The language's own globals, as a fresh context holds them.
const LANGUAGE = new Set(vm.runInNewContext("Object.getOwnPropertyNames(globalThis)"));
// The browser's globals that the page uses.
const BROWSER = new Set([
  "window", "self", "document", "navigator", "location", "history", "performance", "crypto", "localStorage", "indexedDB",
  "console", "setTimeout", "clearTimeout", "setInterval", "clearInterval", "requestAnimationFrame", "cancelAnimationFrame",
  "queueMicrotask", "structuredClone", "getComputedStyle", "matchMedia", "devicePixelRatio", "fetch",
  "atob", "btoa", "URL", "Blob", "File", "FileReader", "Image", "ImageData", "TextEncoder", "TextDecoder",
  "Event", "CustomEvent", "KeyboardEvent", "MouseEvent", "ResizeObserver", "IntersectionObserver", "MutationObserver",
  "AudioContext", "webkitAudioContext", "HTMLElement", "HTMLCanvasElement", "Node", "DOMParser", "AbortController",
  "OffscreenCanvas", "createImageBitmap", "DOMRect", "AudioBuffer", "CSS",
  "addEventListener", "removeEventListener", "dispatchEvent", "innerWidth", "innerHeight",
]);
// What the program puts on the window for the page: its bridge to the back end.
const HOST = new Set(["__VORNELO__"]);
// What the page puts on the window for the window tests, and only writes.
const TEST_HOOKS = new Set(["vorneloUi", "__vorneloTest"]);
const WINDOWS = new Set(["window", "self", "globalThis"]);

function pageFiles(dir) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) { if (e.name !== "tests") out.push(...pageFiles(p)); }
    else if (e.name.endsWith(".js")) out.push(p);
  }
  return out.sort();
}

// Every node of the tree, with its parent.
function* nodes(node, parent) {
  if (!node || typeof node.type !== "string") return;
  yield [node, parent];
  for (const key of Object.keys(node)) {
    if (key === "parents") continue;  // acorn-globals leaves each node's ancestors on it
    const v = node[key];
    if (Array.isArray(v)) { for (const c of v) yield* nodes(c, node); }
    else if (v && typeof v.type === "string") yield* nodes(v, node);
  }
}

const faults = [];
const files = pageFiles(web);
assert.ok(files.length > 40, "the page's files were not found under " + web);
const imports = [];  // { file, from, names }
for (const file of files) {
  const rel = path.relative(web, file);
  const text = fs.readFileSync(file, "utf8");
  const at = (node) => rel + ":" + (text.slice(0, node.start).split("\n").length);
  let tree;
  try {
    tree = acorn.parse(text, { ecmaVersion: "latest", sourceType: "module" });
  } catch (e) {
    faults.push(rel + ": not a module: " + e.message);
    continue;
  }
  for (const g of findGlobals(tree)) {
    if (LANGUAGE.has(g.name) || BROWSER.has(g.name)) continue;
    for (const n of g.nodes) faults.push(at(n) + ": reads " + g.name + ", which it neither declares nor imports");
  }
  for (const [node, parent] of nodes(tree, null)) {
    if (node.type === "ImportDeclaration") {
      imports.push({ rel, from: path.resolve(path.dirname(file), node.source.value), node, at: at(node),
        names: node.specifiers.filter((s) => s.type === "ImportSpecifier").map((s) => s.imported.name) });
    }
    if (node.type !== "MemberExpression" || node.object.type !== "Identifier" || !WINDOWS.has(node.object.name)) continue;
    const name = node.computed ? null : node.property.name;
    const written = parent && parent.type === "AssignmentExpression" && parent.left === node;
    if (name === null) faults.push(at(node) + ": reaches the window by a computed name");
    else if (written ? !TEST_HOOKS.has(name) : !(LANGUAGE.has(name) || BROWSER.has(name) || HOST.has(name)))
      faults.push(at(node) + ": " + (written ? "writes " : "reads ") + node.object.name + "." + name + ", which is no name of the web view's");
  }
}

// Each import names a file of the page and names it exports. The modules are loaded as node
// loads them (the page's start, app.js, runs only in the window).
for (const imp of imports) {
  if (!fs.existsSync(imp.from)) { faults.push(imp.at + ": imports " + path.relative(web, imp.from) + ", which is no file"); continue; }
  if (!imp.from.startsWith(web + path.sep)) faults.push(imp.at + ": imports from outside the page");
  if (path.relative(web, imp.from) === "app.js") { faults.push(imp.at + ": imports the page's start"); continue; }
  const exported = Object.keys(await import(pathToFileURL(imp.from)));
  for (const n of imp.names) if (!exported.includes(n)) faults.push(imp.at + ": imports " + n + ", which " + path.relative(web, imp.from) + " does not export");
}
// Every file but the start is reached from the start, so none is left out of the page.
const reached = new Set(["app.js"]);
for (let grew = true; grew;) {
  grew = false;
  for (const imp of imports) {
    const to = path.relative(web, imp.from);
    if (reached.has(imp.rel) && !reached.has(to)) { reached.add(to); grew = true; }
  }
}
for (const file of files) if (!reached.has(path.relative(web, file))) faults.push(path.relative(web, file) + ": not imported by the page");

const html = fs.readFileSync(path.join(web, "index.html"), "utf8");
const scripts = [...html.matchAll(/<script\b[^>]*>/g)].map((m) => m[0]);
assert.deepStrictEqual(scripts, ['<script type="module" src="app.js">'], "the page loads one module");

assert.deepStrictEqual(faults, [], "\n" + faults.join("\n"));
console.log("page imports: " + files.length + " modules, " + imports.length + " imports, no name shared through a global");
