// One headless Chromium per test file, the static server, and pages wired to a fake core.
import { chromium } from "playwright-core";
import { startServer } from "./server.mjs";
import { FakeCore } from "./fake-core.mjs";

export const CHROMIUM = process.env.ORVANE_CHROMIUM || "/usr/bin/chromium";

// Playwright gives every launch a fresh temporary profile directory.
// Debian's Chromium, headless, quiet on the network.
export function launchChromium() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--no-first-run",
    ],
  });
}

export async function startBrowser() {
  const server = await startServer();
  const browser = await launchChromium();
  return {
    server,
    browser,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

// Opens `path` in a new page of `context` as the window `windowName`, behind a fake core.
export async function openPage(env, context, {
  windowName = "main", path = "/__harness.html", handlers = {}, hash = "", failListen = [],
} = {}) {
  const page = await context.newPage();
  const fake = new FakeCore(windowName, handlers);
  for (const name of failListen) fake.failListen.add(name);
  await fake.attach(page);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const consoleLines = [];
  page.on("console", (m) => consoleLines.push({ type: m.type(), text: m.text() }));
  await page.goto(env.server.origin + path + hash);
  return { page, fake, errors, consoleLines };
}

