// The start sequence of the main page: owner, views, router, then the page-long subscriptions.
import { registerView, startRouter, refreshRail, refreshView } from "../core/router.js";
import { invoke, listen } from "../core/api.js";
import { loadOwner, setOwner } from "../core/owner.js";
import { loadAccount, watchExpiry } from "../core/account.js";
import { loadDayZone, forgetDayZone } from "../core/format.js";
import { loadLook, startLook } from "../core/look.js";
import { startBell } from "../widgets/bell.js";
import { startNotices } from "./notices.js";
import { startEnforcementToasts } from "../widgets/toast.js";
import { startEndSound } from "../core/sound.js";
import { startPhaseNotices } from "./notice.js";
import { startPhaseColours } from "./phase.js";
import { startRestScreens } from "./rest-screen.js";
import { watchBreathWindows } from "../views/breathe/breath.js";
import { startUpdateNotices } from "./update.js";
import { t } from "../core/i18n.js";
import timer from "../views/timer.js";
import { startUsage } from "./usage.js";
import { rail } from "./navigation.js";

const LAST_SYNC = "orvane:last-sync";

// A page-long subscription that fails must not stop the page; it is logged under its name.
export function quietly(work) {
  const name = work.name || "подписка";
  new Promise((resolve) => resolve(work())).catch((e) => console.error(`${name}: не запущена`, e));
}

const store = (fn) => { try { fn(); } catch { /* storage failures are ignored */ } };

function watchSession() {
  return watchExpiry(() => refreshView("profile"));
}

async function requestSync() {
  try {
    await invoke("sync_wake");
  } catch (e) {
    console.error("не удалось запустить обмен:", e);
  }
}

// Only the timer, the first screen, loads with the page; every other view's module loads on its
// first visit. The rail needs their titles and icons before that, so they are written here too
// (the browser suite compares them with each module's own record).
function later(load, title, icon) {
  let record = null;
  const ready = () => (record ??= load().catch((e) => { record = null; throw e; }));
  return {
    title,
    icon,
    ready,
    async mount(root, context) {
      return (await ready()).mount(root, context);
    },
  };
}

// The view the address names when the page starts is its first screen: loaded before the router
// starts, alongside the steps before it.
function firstScreen(registered) {
  let id = location.hash.slice(1);
  try {
    id = decodeURIComponent(id);
  } catch {
    // Read as it stands, as the router does.
  }
  if (id === "game") id = "profile";
  const view = registered.find(([name]) => name === id)?.[1];
  return view?.ready ? view.ready().catch(() => {}) : null;
}

export const LATER_VIEWS = {
  tasks: () => import("../views/tasks.js").then((m) => m.default),
  notes: () => import("../views/notes.js").then((m) => m.default),
  habits: () => import("../views/habits.js").then((m) => m.default),
  breathe: () => import("../views/breathe.js").then((m) => m.default),
  "phone-away": () => import("../views/phone-away.js").then((m) => m.default),
  meadow: () => import("../views/meadow.js").then((m) => m.default),
  results: () => import("../views/results.js").then((m) => m.default),
  game: () => import("../views/results.js").then((m) => m.game),
  settings: () => import("../views/settings.js").then((m) => m.default),
  profile: () => import("../views/profile.js").then((m) => m.default),
};

function views() {
  const v = LATER_VIEWS;
  return [
    ["timer", timer],
    ["tasks", later(v.tasks, t("Задачи"), "list-checks")],
    ["notes", later(v.notes, t("Заметки"), "notebook")],
    ["habits", later(v.habits, t("Привычки"), "habit")],
    ["breathe", later(v.breathe, t("Восстановление"), "sunrise")],
    ["phone-away", later(v["phone-away"], t("Отложить телефон"), "phone-off")],
    ["meadow", later(v.meadow, t("Поляна"), "feather")],
    ["results", later(v.results, t("Статистика"), "chart")],
    ["game", later(v.game, t("Коллекция"), "feather")],
    ["settings", later(v.settings, t("Настройки"), "sliders")],
    ["profile", later(v.profile, t("Профиль"), "user")],
  ];
}

// `boot`: the core's boot answer when it gave one; its parts stand in for the first reads.
export async function start(boot = null) {
  if (boot?.profile) setOwner(boot.profile);
  else await loadOwner();
  const registered = views();
  for (const [id, view] of registered) registerView(id, view);
  const loading = firstScreen(registered);
  try {
    await startRestScreens();
  } catch (e) {
    console.error("timer:open", e);
  }
  await Promise.all([loadAccount(boot?.auth), loadDayZone(boot?.day_zone), loading]);
  startRouter("timer", rail);
  quietly(startBell);
  quietly(startNotices);
  quietly(startUpdateNotices);
  quietly(watchSession);
  // The screen-time import belongs to the phone layout.
  if (document.body.classList.contains("mobile")) quietly(startUsage);

  await listen("sync:done", async (report) => {
    store(() => localStorage.setItem(LAST_SYNC, new Date().toISOString()));
    refreshRail().catch(() => {});
    if (report && report.received) {
      await Promise.all([loadOwner(), loadLook()]);
      refreshView();
    }
  });

  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") requestSync();
  });
  window.addEventListener("online", () => { requestSync(); });
  await requestSync();

  await loadOwner();
  refreshRail().catch(() => {});
  refreshView();

  window.addEventListener("orvane:account-changed", () => quietly(async () => {
    store(() => localStorage.removeItem(LAST_SYNC));
    // Another account may cut its days by another zone.
    forgetDayZone();
    await Promise.all([loadOwner(), loadDayZone(), loadLook()]);
    await refreshRail();
    refreshView();
  }));

  await listen("tokens:spent", () => { refreshRail().catch(() => {}); });

  quietly(startEnforcementToasts);
  quietly(startEndSound);
  quietly(watchBreathWindows);
  quietly(startPhaseNotices);
  quietly(startPhaseColours);
  quietly(startLook);
}
