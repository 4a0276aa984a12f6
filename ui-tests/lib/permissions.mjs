// The per-window command table the fake core enforces: exported by the built program when it can
// print it, else the fixture kept beside these tests.
import fs from "node:fs";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const FIXTURE = path.resolve(here, "../fixtures/permissions.json");
const WINDOWS = ["main", "mini", "overlay"];

// Accepts { allowed: { id: [{ windows: [...] }] } }, { main: [ids] ... } or [{ command, windows }].
export function normalise(data) {
  const table = Object.fromEntries(WINDOWS.map((w) => [w, new Set()]));
  const grant = (id, windows) => { for (const w of windows ?? []) table[w]?.add(id); };
  if (Array.isArray(data)) {
    for (const row of data) grant(row.command ?? row.name ?? row.id, row.windows);
  } else if (data && data.allowed) {
    for (const [id, grants] of Object.entries(data.allowed)) for (const g of grants) grant(id, g.windows);
  } else if (data && typeof data === "object") {
    const src = data.windows ?? data;
    for (const w of WINDOWS) for (const id of src[w] ?? []) table[w].add(id);
  }
  return table;
}

function fromBuild() {
  const dir = process.env.ORVANE_BUILD_DIR;
  if (!dir) return null;
  for (const candidate of [path.join(dir, "permissions.json"), path.join(dir, "app", "permissions.json")]) {
    if (fs.existsSync(candidate)) return { source: candidate, data: JSON.parse(fs.readFileSync(candidate, "utf8")) };
  }
  const app = [path.join(dir, "orvane-app"), path.join(dir, "app", "orvane-app")].find((p) => fs.existsSync(p));
  if (!app) return null;
  try {
    const out = execFileSync(app, ["--print-permissions"], { timeout: 10000, stdio: ["ignore", "pipe", "ignore"] });
    return { source: `${app} --print-permissions`, data: JSON.parse(out.toString("utf8")) };
  } catch {
    return null;
  }
}

export function loadPermissions() {
  const built = fromBuild();
  const { source, data } = built ?? { source: FIXTURE, data: JSON.parse(fs.readFileSync(FIXTURE, "utf8")) };
  const table = normalise(data);
  if (!table.main.size) throw new Error(`no grants for the main window in ${source}`);
  return { source, table };
}
