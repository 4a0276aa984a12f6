// Renders of the timer screen from pushed snapshots (node with ui-tests' playwright-core and the
// fake core). Prints the mean time per render; the goal is under 1 ms. ORVANE_BENCH_SMALL=1 runs
// a handful only, to prove the benchmark still works.
import { startBrowser } from "../ui-tests/lib/browser.mjs";
import { timerPage, running } from "../ui-tests/lib/timer-page.mjs";

const count = process.env.ORVANE_BENCH_SMALL === "1" ? 60 : 3600;
const env = await startBrowser();
try {
  const tasks = Array.from({ length: 40 }, (_, i) => ({
    id: i + 1, title: `Задача ${i + 1}`, priority: "mid", due_date: null, done: false, completed_at: null, status: "open",
    list_id: null, done_pomodoros: i % 3, estimate_pomodoros: 4, steps: [{ id: 1, title: "шаг", done: false }],
  }));
  const p = await timerPage(env, { tasks_list: tasks, timer_pending: { token: 0, visitor: "calm" } });
  const base = running({ task_id: 3, planned_secs: 3600, focus_streak: 1, chain: 2 });
  const mean = await p.page.evaluate(async ({ n, base }) => {
    const screen = document.querySelector(".timer-screen");
    const rendered = () => Number(screen.dataset.renders) || 0;
    // The first snapshot of a phase re-reads the lists; measure the steady once-a-second renders.
    window.__orvaneFakeEmit("timer:snapshot", { ...base, remaining_secs: 3600 });
    const start0 = rendered();
    while (rendered() === start0) await new Promise((r) => setTimeout(r, 5));
    let total = 0;
    for (let i = 0; i < n; i += 1) {
      const before = rendered();
      const t0 = performance.now();
      window.__orvaneFakeEmit("timer:snapshot", { ...base, remaining_secs: 3599 - (i % 3600) });
      while (rendered() === before) await Promise.resolve();
      total += performance.now() - t0;
    }
    return total / n;
  }, { n: count, base });
  console.log(`timer_render: ${count} renders, mean ${mean.toFixed(3)} ms per render (goal under 1 ms)`);
  await p.context.close();
} finally {
  await env.close();
}
