// The static import graph of the pages' modules, read from their text: what a page loads before
// its first line runs. Dynamic imports (`import(...)`) are not followed: they load on demand.
import fs from "node:fs";
import path from "node:path";

// A module's text without its comments, so an import written in a comment is no import.
const moduleText = (dir, file) => fs.readFileSync(path.join(dir, file), "utf8").replace(/\/\*[\s\S]*?\*\//g, "").replace(/^\s*\/\/.*$/gm, "");

const STATIC = /(?:^|[\n;])\s*(?:import|export)\s+(?:[\w*{}\s,$]+?\s+from\s+)?["']([^"']+)["']/g;

// The relative module addresses (from the page's folder) reached from `entries`, each once, in
// the order a breadth-first walk meets them.
export function staticGraph(uiDir, entries) {
  const seen = [];
  const queue = [...entries];
  while (queue.length) {
    const file = queue.shift();
    if (seen.includes(file)) continue;
    seen.push(file);
    const text = moduleText(uiDir, file);
    for (const m of text.matchAll(STATIC)) {
      if (!m[1].startsWith(".")) continue;
      queue.push(path.posix.normalize(path.posix.join(path.posix.dirname(file), m[1])));
    }
  }
  return seen;
}

// The addresses of a page's <link rel="modulepreload"> hints, in document order.
export function preloadHints(html) {
  return [...html.matchAll(/<link\s+rel="modulepreload"\s+href="([^"]+)"\s*>/g)].map((m) => m[1]);
}

const DYNAMIC = /\bimport\(\s*["']([^"']+)["']\s*\)/g;

// Every import circle among the modules under `uiDir` (static imports and dynamic ones with a
// written address alike): each circle once, as the list of its modules, the smallest name first.
export function importCircles(uiDir) {
  const files = fs.readdirSync(uiDir, { recursive: true }).filter((f) => f.endsWith(".js")).map((f) => f.split(path.sep).join("/"));
  const edges = new Map();
  for (const file of files) {
    const text = moduleText(uiDir, file);
    const targets = [...text.matchAll(STATIC), ...text.matchAll(DYNAMIC)]
      .map((m) => m[1]).filter((to) => to.startsWith("."))
      .map((to) => path.posix.normalize(path.posix.join(path.posix.dirname(file), to)));
    edges.set(file, [...new Set(targets)]);
  }
  // Tarjan's strongly connected components: a component of two or more modules, or one module
  // importing itself, is a circle.
  const index = new Map(), low = new Map(), stack = [], onStack = new Set(), circles = [];
  let next = 0;
  const visit = (v) => {
    index.set(v, next); low.set(v, next); next += 1;
    stack.push(v); onStack.add(v);
    for (const w of edges.get(v) ?? []) {
      if (!index.has(w)) { visit(w); low.set(v, Math.min(low.get(v), low.get(w))); }
      else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
    }
    if (low.get(v) !== index.get(v)) return;
    const part = [];
    let w;
    do { w = stack.pop(); onStack.delete(w); part.push(w); } while (w !== v);
    if (part.length > 1 || (edges.get(v) ?? []).includes(v)) circles.push(part.sort());
  };
  for (const file of [...files].sort()) if (!index.has(file)) visit(file);
  return circles.sort((a, b) => a[0].localeCompare(b[0]));
}
