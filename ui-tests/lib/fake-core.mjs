// A fake core behind the page interface every host installs (window.__ORVANE__): commands are
// checked against the calling window's grants first, then answered by the test's handlers.
import { loadPermissions } from "./permissions.mjs";

const { table: PERMISSIONS, source: PERMISSION_SOURCE } = loadPermissions();
export { PERMISSIONS, PERMISSION_SOURCE };

export const DEFAULT_ANSWERS = {
  settings_get_all: { language: "ru" },
  profile_get: { name: "", avatar: null },
  auth_status: { signed_in: false, email: null },
  day_zone: 10800,
  timer_snapshot: { active: false, kind: null, awaiting: null },
  tasks_list: [],
  tasks_list_done: [],
  lists_list: [],
  notes_list: [],
  notes_inbox: [],
  habits_list: [],
  notes_counts: { inbox: 0, parked_today: 0 },
  sync_wake: null,
  look_state: {},
  notifications_unread: 0,
  window_bars: null,
  meditation_state: {},
  fire_diary: [],
  stats_range: [],
  // What the timer screen reads of an empty profile.
  settings_durations_get: { focus_secs: 1500, break_short_secs: 300, break_long_secs: 900, long_break_every: 4 },
  lists_list: [],
  game_state: { chain_best: 0 },
  stats_goal_hint: null,
  timer_conflict: null,
  fire_guest: null,
  stats_today: { completed_focus: 0, focus_secs: 0 },
  stats_violations: { today: 0 },
  fire_teaser: null,
};

// Thrown from a handler to fail with something other than a text.
export class NonText {
  constructor(value) { this.value = value; }
}

const PAGE_SIDE = () => {
  const handlers = new Map();
  window.__cspViolations = [];
  document.addEventListener("securitypolicyviolation", (e) => {
    window.__cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  window.__orvaneFakeEmit = (name, payload) => {
    const list = handlers.get(name) ?? [];
    let id = 0;
    for (const h of [...list]) h({ event: name, id: (id += 1), payload });
    return list.length;
  };
  window.__ORVANE__ = {
    core: {
      invoke: (command, args) => window.__orvaneFakeInvoke({ command, args: args === undefined ? "<undefined>" : args })
        .then((r) => (r.ok ? r.value : Promise.reject("text" in r ? r.text : r.value))),
    },
    event: {
      listen: async (name, handler) => {
        const r = await window.__orvaneFakeListen(name);
        if (!r.ok) throw r.text;
        if (!handlers.has(name)) handlers.set(name, []);
        handlers.get(name).push(handler);
        return () => {
          const list = handlers.get(name) ?? [];
          const at = list.indexOf(handler);
          if (at >= 0) list.splice(at, 1);
        };
      },
    },
  };
};

export class FakeCore {
  constructor(windowName = "main", handlers = {}) {
    this.window = windowName;
    this.handlers = { ...handlers };
    this.calls = [];
    this.listens = [];
    this.failListen = new Set();
  }

  allowed(command) {
    return PERMISSIONS[this.window]?.has(command) ?? false;
  }

  async invoke({ command, args }) {
    this.calls.push({ command, args });
    if (!this.allowed(command)) return { ok: false, text: `Command ${command} not allowed by ACL` };
    const handler = Object.prototype.hasOwnProperty.call(this.handlers, command)
      ? this.handlers[command] : DEFAULT_ANSWERS[command];
    if (handler === undefined) return { ok: false, text: `Command ${command} not found` };
    try {
      const value = typeof handler === "function" ? await handler(args, this) : handler;
      return { ok: true, value: value === undefined ? null : value };
    } catch (e) {
      if (e instanceof NonText) return { ok: false, value: e.value };
      return { ok: false, text: typeof e === "string" ? e : e.message };
    }
  }

  listen(name) {
    this.listens.push(name);
    if (this.failListen.has(name)) return { ok: false, text: `listen ${name} refused` };
    return { ok: true };
  }

  commands() {
    return this.calls.map((c) => c.command);
  }

  reset() {
    this.calls = [];
    this.listens = [];
  }

  async attach(page) {
    this.page = page;
    await page.exposeBinding("__orvaneFakeInvoke", (_src, call) => this.invoke(call));
    await page.exposeBinding("__orvaneFakeListen", (_src, name) => this.listen(name));
    await page.addInitScript(PAGE_SIDE);
  }

  emit(name, payload) {
    return this.page.evaluate(([n, p]) => window.__orvaneFakeEmit(n, p), [name, payload]);
  }

  async waitFor(predicate, what = "condition", ms = 5000) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      if (await predicate()) return;
      await new Promise((r) => setTimeout(r, 15));
    }
    throw new Error(`timed out waiting for ${what}`);
  }

  waitForListen(name) {
    return this.waitFor(() => this.listens.includes(name), `a subscription to ${name}`);
  }
}
