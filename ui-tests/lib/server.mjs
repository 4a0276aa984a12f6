// A tiny static server for ui/ with the pages' content security policy, plus the test harness page.
import http from "node:http";
import fs from "node:fs/promises";
import path from "node:path";
import crypto from "node:crypto";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const UI_ROOT = path.resolve(here, "../../ui");
const HARNESS = path.resolve(here, "../fixtures/harness.html");

export const CSP = "default-src 'self'; connect-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self'";

const TYPES = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2", ".json": "application/json", ".txt": "text/plain; charset=utf-8", ".md": "text/plain; charset=utf-8",
  ".png": "image/png", ".svg": "image/svg+xml",
};

// A page's policy allows its own inline scripts by their hashes, as the program's hosts do.
export function pagePolicy(html) {
  const hashes = [];
  for (const m of html.matchAll(/<script(?=[\s>])([^>]*)>([\s\S]*?)<\/script/gi)) {
    if (/\ssrc=/i.test(m[1])) continue;
    hashes.push(`'sha256-${crypto.createHash("sha256").update(m[2], "utf8").digest("base64")}'`);
  }
  return hashes.length ? `${CSP} ${hashes.join(" ")}` : CSP;
}

export async function startServer() {
  const requests = [];
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, "http://localhost");
    requests.push(url.pathname);
    let file;
    if (url.pathname === "/__harness.html") file = HARNESS;
    else {
      file = path.resolve(UI_ROOT, "." + decodeURIComponent(url.pathname));
      if (!file.startsWith(UI_ROOT + path.sep)) {
        res.writeHead(403).end();
        return;
      }
    }
    try {
      const body = await fs.readFile(file);
      res.writeHead(200, {
        "content-type": TYPES[path.extname(file)] ?? "application/octet-stream",
        "content-security-policy": path.extname(file) === ".html" ? pagePolicy(body.toString("utf8")) : CSP,
        "cache-control": "no-store",
      });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
