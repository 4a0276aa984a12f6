// Keystroke-to-paint latency of the heavy forms (settings' program field, a task card's
// description and steps, the note editor, the session journal, the new-task dialog), in Chromium
// against the real core (`orvane-app --serve`): 40 characters typed at 25 a second into each
// field, then the form's button (or the click that ends the edit) pressed at once, with no wait
// for the page. Each row gives the median and 95th percentile of the time from a key's event to
// the frame after it, and how many of the 40 characters the core stored; the first row is the
// floor, a blank page with one input, measured in the same session. ORVANE_BENCH_SMALL=1 runs
// each form once with 12 characters, only to prove the script works.
import { startServe, findProgram } from "../ui-tests/lib/serve.mjs";
import { launchChromium } from "../ui-tests/lib/browser.mjs";

const small = process.env.ORVANE_BENCH_SMALL === "1";
const RUNS = small ? 1 : 3;
const PACE_MS = 40;
const TEXT = "Two weeks in Portugal, early June, by sea";
const PATH_TEXT = "/usr/bin/xmessage-and-some-more-letters-x";
// Due today, so that the task is in My day, where the screen opens.
const today = () => new Date().toISOString().slice(0, 10);
const cut = (s) => (small ? s.slice(0, 12) : s.slice(0, 40));

const program = findProgram();
if (!program) {
  console.log("input_latency: no orvane-app built; skipped");
  process.exit(0);
}
const serve = await startServe(program, "bench-input", { env: { TZ: "UTC" } });
if (!serve.address) {
  serve.stop();
  console.log("input_latency: the program printed no address; skipped");
  process.exit(0);
}
const browser = await launchChromium();

// The page's own reading: a key's event time to the first frame after it was handled.
function measureKeys() {
  window.__keyLatency = [];
  window.addEventListener("keydown", (e) => {
    const at = e.timeStamp;
    requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => window.__keyLatency.push(performance.now() - at);
      ch.port2.postMessage(0);
    });
  }, true);
}

const call = (page, command, args = {}) => page.evaluate(async ([c, a]) => (await import("./js/core/api.js")).invoke(c, a), [command, args]);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const centre = (page, sel) => page.$eval(sel, (n) => { const r = n.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; });

// Types `text` at the pace without waiting for the page, then presses `finish` at once.
async function typeThen(page, text, finish) {
  const sent = [];
  for (const ch of text) {
    sent.push(page.keyboard.type(ch));
    await sleep(PACE_MS);
  }
  sent.push(finish());
  await Promise.all(sent);
}

const common = (a, b) => {
  let n = 0;
  while (n < a.length && n < b.length && a[n] === b[n]) n += 1;
  return n;
};

async function until(read, ok, ms = 10000) {
  const end = Date.now() + ms;
  let value = await read();
  while (!ok(value) && Date.now() < end) {
    await sleep(50);
    value = await read();
  }
  return value;
}

async function session(hash) {
  const context = await browser.newContext({ timezoneId: "UTC", viewport: { width: 1600, height: 1000 } });
  await context.addInitScript(measureKeys);
  const page = await context.newPage();
  await page.goto(`${serve.address}${hash}`);
  return { context, page };
}

const forms = {
  async floor() {
    const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
    await context.addInitScript(measureKeys);
    const page = await context.newPage();
    await page.goto(`${serve.address}`);
    await page.evaluate(() => {
      document.open();
      document.write("<!doctype html><input id=f><button id=b>ok</button>");
      document.close();
      window.__keyLatency = [];
      window.__saved = "";
      document.getElementById("b").addEventListener("click", () => { window.__saved = document.getElementById("f").value; });
    });
    await page.evaluate(measureKeys);
    const text = cut(TEXT);
    await page.click("#f");
    const at = await centre(page, "#b");
    await typeThen(page, text, () => page.mouse.click(at.x, at.y));
    const saved = await page.evaluate(() => window.__saved);
    return { page, context, text, saved };
  },

  async settings() {
    const { context, page } = await session("#settings");
    await page.waitForSelector(".settings-entry[data-section=blocking]", { timeout: 20000 });
    await page.click(".settings-entry[data-section=blocking]");
    await page.waitForSelector(".allow-input");
    await page.click(".allow-kind[data-kind=app]");
    await page.click(".allow-input");
    const text = cut(PATH_TEXT);
    const at = await centre(page, ".allow-add .btn");
    await typeThen(page, text, () => page.mouse.click(at.x, at.y));
    const rules = await until(() => call(page, "rules_list", { scope: "focus" }),
      (r) => r.some((x) => x.pattern.startsWith(text.slice(0, 9))));
    const mine = rules.filter((x) => x.pattern.startsWith("/usr/bin/xm")).map((x) => x.pattern);
    for (const r of rules.filter((x) => !x.is_builtin)) await call(page, "rules_remove", { id: r.id, scope: "focus" });
    return { page, context, text, saved: mine.at(-1) ?? "" };
  },

  async taskDescription() {
    const { context, page } = await session("#tasks");
    await page.waitForSelector(".task-list .task-new", { timeout: 20000 });
    const id = await call(page, "tasks_create", { title: "Plan vacation", estimate: null, priority: "mid", dueDate: today(), listId: null });
    await page.evaluate(async () => (await import("./js/core/router.js")).refreshView("tasks"));
    await page.click(`.task-row[data-id="${id}"] .task-title`);
    await page.waitForSelector(".task-card .card-notes");
    await page.click(".task-card .card-notes");
    const text = cut(TEXT);
    const at = await centre(page, ".task-card .step-new");
    await typeThen(page, text, () => page.mouse.click(at.x, at.y));
    const task = await until(async () => (await call(page, "tasks_list")).find((x) => x.id === id),
      (x) => x?.notes === text);
    return { page, context, text, saved: task?.notes ?? "" };
  },

  async taskSteps() {
    const { context, page } = await session("#tasks");
    await page.waitForSelector(".task-list .task-new", { timeout: 20000 });
    const id = await call(page, "tasks_create", { title: "Plan the steps", estimate: null, priority: "mid", dueDate: today(), listId: null });
    await page.evaluate(async () => (await import("./js/core/router.js")).refreshView("tasks"));
    await page.click(`.task-row[data-id="${id}"] .task-title`);
    await page.waitForSelector(".task-card .step-new");
    await page.click(".task-card .step-new");
    const text = cut(TEXT);
    await typeThen(page, text, () => page.keyboard.press("Enter"));
    const task = await until(async () => (await call(page, "tasks_list")).find((x) => x.id === id),
      (x) => x?.steps?.length > 0);
    return { page, context, text, saved: task?.steps?.[0]?.title ?? "" };
  },

  async noteEditor() {
    const { context, page } = await session("#notes");
    await page.waitForSelector(".board", { state: "attached", timeout: 20000 });
    const id = await call(page, "notes_create", { title: "Trip", body: "" });
    await page.evaluate(async () => (await import("./js/core/router.js")).refreshView("notes"));
    await page.click(`.sticker[data-id="${id}"]`);
    await page.waitForSelector(".note-card .note-view");
    await page.click(".note-card .note-view");
    await page.waitForSelector(".note-card .note-edit");
    const text = cut(TEXT);
    const at = await centre(page, ".note-card .card-dates");
    await typeThen(page, text, () => page.mouse.click(at.x, at.y));
    const note = await until(() => call(page, "notes_get", { id }), (n) => n?.body === text);
    return { page, context, text, saved: note?.body ?? "" };
  },

  async journal() {
    const { context, page } = await session("#tasks");
    await page.waitForSelector(".task-list .task-new", { timeout: 20000 });
    // A short focus segment of today to write a note on.
    await call(page, "timer_start", { taskId: null });
    await sleep(1100);
    await call(page, "timer_stop");
    await page.evaluate(async () => (await import("./js/views/timer/session-journal.js")).openSessionJournal());
    await page.waitForSelector(".journal-entry textarea");
    const segment = Number(await page.getAttribute(".journal-entry", "data-segment"));
    await page.click(".journal-entry textarea");
    const text = cut(TEXT);
    const at = await centre(page, ".journal-entry .btn.primary");
    await typeThen(page, text, () => page.mouse.click(at.x, at.y));
    const day = await until(() => call(page, "stats_day", { date: today() }),
      (d) => d.segments.find((x) => x.id === segment)?.annotation === text);
    return { page, context, text, saved: day.segments.find((x) => x.id === segment)?.annotation ?? "" };
  },

  async newTask() {
    const { context, page } = await session("#tasks");
    await page.waitForSelector(".task-list .task-new", { timeout: 20000 });
    await page.click(".task-new");
    await page.waitForSelector(".task-create .create-title");
    const text = cut(TEXT);
    const at = await centre(page, ".task-create .btn.primary");
    await typeThen(page, text, () => page.mouse.click(at.x, at.y));
    const tasks = await until(() => call(page, "tasks_list"), (list) => list.some((x) => x.title.startsWith("Two")));
    return { page, context, text, saved: tasks.find((x) => x.title.startsWith("Two"))?.title ?? "" };
  },
};

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor((s.length - 1) * p))] : NaN;
};

try {
  const rows = [];
  for (const [name, run] of Object.entries(forms)) {
    const lat = [];
    let saved = 0;
    let typed = 0;
    for (let i = 0; i < RUNS; i += 1) {
      const r = await run();
      lat.push(...(await r.page.evaluate(() => window.__keyLatency)));
      saved += common(r.text, r.saved);
      typed += r.text.length;
      await r.context.close();
    }
    rows.push({ name, median: pct(lat, 0.5), p95: pct(lat, 0.95), saved, typed });
  }
  const floor = rows[0];
  for (const r of rows) {
    console.log(`input_latency ${r.name.padEnd(16)} median ${r.median.toFixed(1).padStart(6)} ms  p95 ${r.p95.toFixed(1).padStart(6)} ms`
      + ` (${(r.p95 / floor.p95).toFixed(2)}× floor)  saved ${r.saved} of ${r.typed} characters`);
  }
} finally {
  await browser.close();
  serve.stop();
}
