// The pages' modules form layers: no module imports one that imports it back, directly or
// through others, so each can be read and loaded knowing only what lies below it.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { importCircles } from "../lib/module-graph.mjs";

const UI = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../ui");

test("no page module imports one that imports it back", () => {
  assert.deepEqual(importCircles(path.join(UI, "js")), []);
});

test("the circle reader finds circles through folders, dynamic imports and a module alone", () => {
  const dir = fs.mkdtempSync(path.join(fs.realpathSync("/tmp"), "orvane-circles-"));
  const write = (name, text) => {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  };
  write("core/a.js", 'import { b } from "../widgets/b.js";');
  write("widgets/b.js", 'export { c } from "./c.js";');
  write("widgets/c.js", 'const later = () => import("../core/a.js");');
  write("self.js", 'import "./self.js";');
  write("alone.js", 'import { a } from "./core/a.js";\n// import "./alone.js";');
  try {
    assert.deepEqual(importCircles(dir), [["core/a.js", "widgets/b.js", "widgets/c.js"], ["self.js"]]);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
