// The main page opened on the timer screen behind a fake core that answers every read the
// screen makes; snapshots are pushed as events.
import { openPage } from "./browser.mjs";

export const IDLE = {
  timer_profile: null, pending_profile: null, custom_name: null,
  custom_segment: { enabled: false, name: "Личное время", duration_secs: 900, after_stage: null, autostart: true, blocked_count: 0 },
  mode: "scheduled", elapsed_secs: 0, sleep_paused: false, active: false, kind: null, awaiting: null, paused: false,
  remaining_secs: 0, planned_secs: 0, task_id: null, focus_streak: 0, chain: 0, chain_hold_secs: null,
  chain_mended: false, chain_lost: null, hold_secs: 300, enforcement_active: false,
};

export const snap = (over = {}) => ({ ...IDLE, ...over });
export const running = (over = {}) => snap({
  active: true, enforcement_active: true, kind: "focus", planned_secs: 1500, remaining_secs: 1500, elapsed_secs: 0, ...over,
});

export function timerHandlers(over = {}) {
  let current = over.timer_snapshot ?? snap();
  const answer = (next) => (args, fake) => { current = typeof next === "function" ? next(args, fake) : next; return current; };
  return {
    settings_get_all: { language: "ru", daily_goal: "6" },
    settings_durations_get: { focus_secs: 1500, break_short_secs: 300, break_long_secs: 900, long_break_every: 4 },
    stats_goal_hint: { suggested: 6 },
    tasks_list: [],
    lists_list: [],
    game_state: { chain_best: 0 },
    timer_conflict: null,
    fire_guest: null,
    stats_today: { completed_focus: 0, focus_secs: 0 },
    stats_violations: { today: 0 },
    fire_teaser: null,
    notes_counts: { inbox: 0, parked_today: 0 },
    notes_inbox: [],
    timer_pending: { xp: 0, token: 0, chain: 0, mendable: false, visitor: "calm" },
    shared_action_status: null,
    ...over,
    timer_snapshot: () => current,
    __answer: answer,
  };
}

export async function timerPage(env, handlers = {}, { width = 1100, height = 720, lang = "ru", hash = "#timer", clock = null } = {}) {
  const context = await env.browser.newContext({ viewport: { width, height } });
  const h = timerHandlers(handlers);
  delete h.__answer;
  if (lang !== "ru") h.settings_get_all = { ...h.settings_get_all, language: lang };
  if (clock) await context.clock.install({ time: clock });
  const p = await openPage(env, context, { path: "/index.html", hash, handlers: h });
  await p.page.waitForSelector(".timer-screen .timer-main .label:not(:empty)", { timeout: 10000 });
  await p.fake.waitForListen("timer:snapshot");
  return { context, ...p };
}
