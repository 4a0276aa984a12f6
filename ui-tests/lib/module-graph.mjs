// The static import graph of the pages' modules, read from their text: what a page loads before
// its first line runs. Dynamic imports (`import(...)`) are not followed: they load on demand.
import fs from "node:fs";
import path from "node:path";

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
    const text = fs.readFileSync(path.join(uiDir, file), "utf8").replace(/\/\*[\s\S]*?\*\//g, "").replace(/^\s*\/\/.*$/gm, "");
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
