// The settings screen behind a fake core that keeps what it is told: the settings map, the
// enforcement triple and the timer profiles, with refusals a test switches on by key.
import { openPage } from "./browser.mjs";

export const DURATIONS = { focus_secs: 1500, break_short_secs: 300, break_long_secs: 900, long_break_every: 4 };
export const CUSTOM = {
  enabled: false, name: "Личное время", duration_secs: 900, after_stage: null, autostart: true, blocked_apps: [], blocked_sites: [],
};

export function profile(over = {}) {
  return {
    id: "custom", name: "Свой режим", revision: "", position: 0, deleted: false, durations: { ...DURATIONS },
    autostart_focus: false, autostart_break: true, custom_segment: { ...CUSTOM }, windows: null, ...over,
  };
}

// A core that remembers: `refuse` maps a settings key, "enforcement", "list", "save" or "select" to a
// refusal text; `hold` maps a command to a promise its answer waits for.
export function settingsCore({ all = {}, enforcement = {}, items = [], current = profile(), requested = null, snapshot = {}, rules = {} } = {}) {
  const state = {
    all: { language: "ru", ...all },
    enforcement: { grace_secs: 2, unknown_url_policy: "skip", autostart: false, ...enforcement },
    items: items.map((p) => JSON.parse(JSON.stringify(p))),
    current, requested, snapshot, rules: { focus: [], break: [], ...rules },
    refuse: new Map(), hold: new Map(), revisions: 0, nextRule: 100,
  };
  const held = async (name) => { if (state.hold.has(name)) await state.hold.get(name); };
  const refused = (key) => { if (state.refuse.has(key)) throw state.refuse.get(key); };
  const handlers = {
    settings_get_all: () => ({ ...state.all }),
    settings_set: async ({ key, value }) => {
      await held("settings_set");
      refused(key);
      state.all[key] = value;
      return null;
    },
    settings_enforcement_get: () => ({ ...state.enforcement }),
    settings_enforcement_set: async ({ graceSecs, unknownUrlPolicy, autostart }) => {
      await held("settings_enforcement_set");
      refused("enforcement");
      state.enforcement = { grace_secs: graceSecs, unknown_url_policy: unknownUrlPolicy, autostart };
      return null;
    },
    timer_profiles_action: async (args) => {
      await held("timer_profiles_action");
      if (args.action === "list") {
        refused("list");
        return {
          items: JSON.parse(JSON.stringify(state.items)), current: state.current, requested: state.requested,
          snapshot: state.snapshot, generation: 0, scope: "guest",
        };
      }
      const stored = state.items.find((p) => p.id === args.value.id);
      if (args.action === "save") {
        refused("save");
        if ((stored ? stored.revision : null) !== args.expected) throw "Профиль изменился. Откройте его заново.";
        state.revisions += 1;
        const saved = { ...JSON.parse(JSON.stringify(args.value)), revision: `r${state.revisions}` };
        state.items = [...state.items.filter((p) => p.id !== saved.id), saved];
        return { profile: saved, snapshot: state.snapshot, waiting: false };
      }
      if (args.action === "select") {
        refused("select");
        if (!stored) throw "missing saved profile";
        state.requested = null;
        state.snapshot = { ...state.snapshot, timer_profile: { id: stored.id, name: stored.name, revision: stored.revision }, pending_profile: null };
        return { profile: stored, snapshot: state.snapshot, waiting: false };
      }
      throw "unknown timer profile action";
    },
    rules_list: async ({ scope }) => {
      await held(`rules_list:${scope}`);
      return state.rules[scope ?? "focus"];
    },
    rules_icons: {},
    rules_add: ({ kind, pattern, scope }) => {
      refused("rules_add");
      state.nextRule += 1;
      state.rules[scope].push({ id: state.nextRule, kind, pattern, is_builtin: false, shown: pattern });
      return state.nextRule;
    },
    rules_remove: ({ id, scope }) => {
      refused("rules_remove");
      state.rules[scope] = state.rules[scope].filter((r) => r.id !== id);
      return null;
    },
    update_status: { current: "1.4.0", found: null, busy: false, ready: null },
    update_wake: null,
    stats_goal_hint: null,
    stats_today: { completed_focus: 2, focus_secs: 3000 },
  };
  return { state, handlers };
}

// `shell` opens the real main page; otherwise the harness page mounts the settings view alone,
// with the language and the account loaded as the shell does.
export async function settingsPage(env, {
  core = settingsCore(), handlers = {}, width = 1100, height = 720, theme = null, clock = null, shell = false,
} = {}) {
  const context = await env.browser.newContext({ viewport: { width, height }, timezoneId: "UTC" });
  if (theme) await context.addInitScript((name) => localStorage.setItem("orvane:theme", name), theme);
  if (clock) await context.clock.install({ time: clock });
  const all = { ...core.handlers, ...handlers };
  const p = shell
    ? await openPage(env, context, { path: "/index.html", hash: "#settings", handlers: all })
    : await openPage(env, context, { handlers: all, hash: "#settings" });
  if (!shell) {
    await p.page.evaluate(async () => {
      await (await import("/js/core/i18n.js")).loadLang();
      await import("/js/core/theme.js");
      await (await import("/js/core/account.js")).loadAccount();
      const r = await import("/js/core/router.js");
      r.registerView("settings", (await import("/js/views/settings.js")).default);
      for (const id of ["timer", "profile"]) r.registerView(id, { title: id, icon: "timer", mount() {} });
      r.startRouter("settings");
    });
  }
  await p.page.waitForSelector(".settings-sheet .sheet-body > .settings-body", { timeout: 10000 });
  return { context, core, ...p };
}

// Types into a field and leaves it, as a person does: the browser raises the change.
export async function enter(page, selector, text) {
  await page.fill(selector, text);
  await page.$eval(selector, (e) => e.blur());
}

export const section = (page, id) => page.click(`.settings-entry[data-section="${id}"]`);
export const summary = (page, id) => page.textContent(`.settings-entry[data-section="${id}"] .settings-entry-summary`);
export const saveState = (page) => page.$eval(".save-status", (s) => ({ state: s.dataset.state ?? "", text: s.textContent.trim() }));
export const toasts = (page, kind) => page.$$eval(`#toasts .toast[data-kind="${kind}"]`, (xs) => xs.map((x) => x.textContent.trim()));
export const callsOf = (fake, command) => fake.calls.filter((c) => c.command === command).map((c) => c.args);
