// The real core's serve host for end-to-end page tests: `<program> --serve 0` in a fresh data
// folder, and the address it prints (null when none comes within 8 s).
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { spawn } from "node:child_process";

export const BUILD_DIR = process.env.ORVANE_BUILD_DIR
  || path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../build");

export function findProgram(name = "orvane-app") {
  return [path.join(BUILD_DIR, name), path.join(BUILD_DIR, "app", name)].find((p) => fs.existsSync(p)) ?? null;
}

export async function startServe(program, tag) {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), `orvane-${tag}-`));
  const child = spawn(program, ["--serve", "0"], {
    env: { ...process.env, XDG_DATA_HOME: data, XDG_CONFIG_HOME: data, HOME: data, DISPLAY: "" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const address = await new Promise((resolve) => {
    let out = "";
    const done = (value) => { clearTimeout(timer); resolve(value); };
    const timer = setTimeout(() => done(null), 8000);
    const scan = (chunk) => {
      out += chunk;
      const m = out.match(/https?:\/\/127\.0\.0\.1:\d+\/\S*/);
      if (m) done(m[0]);
    };
    child.stdout.on("data", scan);
    child.stderr.on("data", scan);
    child.on("exit", () => done(null));
  });
  return {
    address,
    stop() {
      if (child.exitCode === null) child.kill("SIGTERM");
      fs.rmSync(data, { recursive: true, force: true });
    },
  };
}
