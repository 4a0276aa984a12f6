// After a change of structure alone, each page module holds the same string literals as before,
// as many times each. Run from anywhere in the tree:
//   node ui-tests/lib/same-literals.mjs [REV]    (REV defaults to HEAD)
// It prints each module whose literals differ from REV's with the difference, and exits 1 if any.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { moduleFiles, stringLiterals } from "./code-shape.mjs";

const rev = process.argv[2] ?? "HEAD";
const top = execFileSync("git", ["rev-parse", "--show-toplevel"]).toString().trim();
const js = path.join(top, "ui/js");
const old = (file) => {
  try {
    return execFileSync("git", ["-C", top, "show", `${rev}:ui/js/${file}`], { stdio: ["ignore", "pipe", "ignore"], maxBuffer: 1 << 26 }).toString();
  } catch {
    return "";
  }
};

let differ = 0;
for (const file of moduleFiles(js)) {
  const before = stringLiterals(old(file), file);
  const after = stringLiterals(fs.readFileSync(path.join(js, file), "utf8"), file);
  const lines = [];
  for (const s of new Set([...before.keys(), ...after.keys()])) {
    const was = before.get(s) ?? 0, now = after.get(s) ?? 0;
    if (was !== now) lines.push(`  ${JSON.stringify(s)}: ${was} -> ${now}`);
  }
  if (!lines.length) continue;
  differ += 1;
  console.log(`${file}\n${lines.join("\n")}`);
}
console.log(differ ? `${differ} modules differ from ${rev}` : `every module's literals match ${rev}'s`);
process.exit(differ ? 1 : 0);
