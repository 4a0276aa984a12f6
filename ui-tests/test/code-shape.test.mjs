// The pages' modules keep a shape a reader can follow: no function runs over 150 lines, and
// imports only run down the layers shell/ -> views/ -> widgets/ -> core/.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { codeShape, describeLong, describeUpward, MAX_FUNCTION_LINES, stringLiterals } from "../lib/code-shape.mjs";

const JS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../ui/js");

test(`no function in the pages' modules runs over ${MAX_FUNCTION_LINES} lines`, () => {
  assert.deepEqual(codeShape(JS).long.map(describeLong), [], "split these by what each piece of the screen does");
});

test("no page module imports from a layer above its own", () => {
  assert.deepEqual(codeShape(JS).upward.map(describeUpward), []);
});

test("the shape reader measures every kind of function and sees imports up the layers", () => {
  const dir = fs.mkdtempSync(path.join(fs.realpathSync("/tmp"), "orvane-shape-"));
  const write = (name, text) => {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  };
  const body = (n) => "\n".repeat(n - 1);
  // Each function named below spans 4 lines, over a limit of 3; `fine` spans 3 and passes.
  write("core/a.js", [
    `import { b } from "../widgets/b.js";`,
    `export function declared() {${body(4)}}`,
    `const fine = function () {${body(3)}};`,
    `export const arrow = () => {${body(4)}};`,
    `class Box {\n  method() {${body(4)}}\n  get size() {${body(4)}}\n}`,
    `const table = { inline: function () {${body(4)}}, short() {${body(4)}} };`,
    `export default function () {${body(4)}}`,
    `later(async () => {${body(4)}});`,
  ].join("\n"));
  write("widgets/b.js", `export { c } from "./c.js";\nexport * from "../core/d.js";\nconst v = () => import("../views/v.js");`);
  write("widgets/c.js", `import "../core/d.js";`);
  write("core/d.js", `export const d = 1;`);
  write("views/v.js", `import { start } from "../shell/s.js";\nimport { page } from "../boot.js";`);
  write("shell/s.js", `import { v } from "../views/v.js";\nimport { page } from "../boot.js";`);
  write("boot.js", `import { start } from "./shell/s.js";\nimport "./core/d.js";`);
  try {
    const { long, upward } = codeShape(dir, 3);
    assert.deepEqual(long.map(describeLong), [
      "core/a.js:2 declared (4 lines)",
      "core/a.js:9 arrow (4 lines)",
      "core/a.js:14 method (4 lines)",
      "core/a.js:18 size (4 lines)",
      "core/a.js:23 inline (4 lines)",
      "core/a.js:26 short (4 lines)",
      "core/a.js:30 default (4 lines)",
      "core/a.js:34 (anonymous) (4 lines)",
    ]);
    assert.deepEqual(upward.map(describeUpward), [
      "core/a.js:1 imports widgets/b.js: core reaches up into widgets",
      "shell/s.js:2 imports boot.js: shell reaches up into the top",
      "views/v.js:1 imports shell/s.js: views reaches up into shell",
      "views/v.js:2 imports boot.js: views reaches up into the top",
      "widgets/b.js:3 imports views/v.js: widgets reaches up into views",
    ]);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("the literal count sees strings, template pieces and import addresses, comments not", () => {
  const counts = stringLiterals('import "./a.js";\n// "not this"\nconst x = ["b", `c${1}d`, "b", 2];', "m.js");
  assert.deepEqual([...counts].sort(), [["./a.js", 1], ["b", 2], ["c", 1], ["d", 1]]);
});
