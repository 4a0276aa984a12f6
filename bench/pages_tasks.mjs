// Page benchmark of the tasks and notes screens in Chromium behind a fake core: one refresh of
// 300 open and 30 done tasks, and a board of 2,000 stickers, each timed from the read to the drawn
// frame (the board draws what is in view). ORVANE_BENCH_SMALL=1 runs once at a tenth of the size,
// only to prove the script works.
import { startBrowser, openPage } from "../ui-tests/lib/browser.mjs";

const small = process.env.ORVANE_BENCH_SMALL === "1";
const OPEN = small ? 30 : 300;
const DONE = small ? 3 : 30;
const STICKERS = small ? 200 : 2000;
const RUNS = small ? 1 : 10;

const task = (id, extra = {}) => ({
  id, list_id: id % 3 ? 1 : null, title: `Задача ${id}`, notes: id % 4 ? "" : "заметки", estimate_pomodoros: id % 5 || null,
  status: "open", priority: ["high", "mid", "low"][id % 3], due_date: null, done_pomodoros: id % 3, focus_secs: 0,
  position: id, remind_at: null, reminded_at: null, created_at: "2026-12-01T10:00:00Z", steps: [], ...extra,
});
const note = (id) => ({
  id, list_id: null, task_id: null, task_title: null, title: `Заметка ${id}`, preview: "", excerpt: "строка\nещё строка",
  origin: "manual", in_focus: false, triaged_at: "x", pinned: id % 10 === 0, archived_at: null, remind_at: null,
  reminded_at: null, created_at: "2026-12-01T10:00:00Z", updated_at: "2026-12-01T10:00:00Z", checks_done: 0, checks_total: id % 4,
});

const env = await startBrowser();
const handlers = {
  tasks_list: Array.from({ length: OPEN }, (_, i) => task(i + 1)),
  tasks_list_done: Array.from({ length: DONE }, (_, i) => ({ ...task(OPEN + i + 1), completed_at: "2026-12-01T12:00:00Z" })),
  lists_list: [{ id: 1, name: "Работа", color: "#4a6fa5" }],
  notes_list: Array.from({ length: STICKERS }, (_, i) => note(i + 1)),
  notes_inbox: [],
};
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measure(hash, view, selector, expected) {
  const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => localStorage.setItem("orvane:tasks-list", "1"));
  const { page } = await openPage(env, context, { path: "/index.html", handlers, hash });
  await page.waitForFunction(([s, n]) => document.querySelectorAll(s).length >= n, [selector, expected]);
  // The fake core's answers cross the test harness: from here on they come from the page itself,
  // so the figure is the page's own reading and drawing.
  await page.evaluate(async (names) => {
    const core = window.__ORVANE__.core;
    const cache = {};
    for (const n of names) cache[n] = await core.invoke(n, {});
    const invoke = core.invoke;
    core.invoke = (n, a) => (n in cache ? Promise.resolve(structuredClone(cache[n])) : invoke(n, a));
  }, ["tasks_list", "tasks_list_done", "lists_list", "settings_get_all", "timer_snapshot", "notes_list", "notes_inbox"]);
  const times = [];
  for (let i = 0; i < RUNS; i += 1) {
    times.push(await page.evaluate(async ([v, s]) => {
      const { refreshView } = await import("/js/core/router.js");
      const before = document.querySelector(s);
      const t0 = performance.now();
      refreshView(v);
      while (document.querySelector(s) === before) await new Promise((r) => setTimeout(r, 0));
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return performance.now() - t0;
    }, [view, selector]));
  }
  await context.close();
  return median(times);
}

const tasksMs = await measure("#tasks", "tasks", ".task-row", Math.floor(OPEN * 2 / 3));
// The board draws the stickers in view and a margin; the first of them is enough to wait for.
const boardMs = await measure("#notes", "notes", ".sticker", 1);
console.log(`tasks refresh (${OPEN} open, ${DONE} done): ${tasksMs.toFixed(1)} ms (median of ${RUNS})`);
console.log(`notes board (${STICKERS} stickers): ${boardMs.toFixed(1)} ms (median of ${RUNS})`);
await env.close();
