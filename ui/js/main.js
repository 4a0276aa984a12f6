// The start sequence of the main page: owner, views, router, then the page-long subscriptions.
import { registerView, startRouter, refreshRail, refreshView } from "./router.js";
import { invoke, listen } from "./api.js";
import { loadOwner } from "./owner.js";
import { loadAccount, watchExpiry } from "./account.js";
import { loadDayZone, forgetDayZone } from "./format.js";
import { loadLook, startLook } from "./look.js";
import { startBell } from "./bell.js";
import { startNotices } from "./notices.js";
import { startEnforcementToasts } from "./toast.js";
import { startEndSound } from "./sound.js";
import { startPhaseNotices } from "./notice.js";
import { startPhaseColours } from "./phase.js";
import { startRestScreens } from "./rest-screen.js";
import { watchBreathWindows } from "./breath.js";
import { startUpdateNotices } from "./update.js";
import timer from "./views/timer.js";
import tasks from "./views/tasks.js";
import notes from "./views/notes.js";
import habits from "./views/habits.js";
import breathe from "./views/breathe.js";
import phoneAway from "./views/phone-away.js";
import meadow from "./views/meadow.js";
import results, { game } from "./views/results.js";
import settings from "./views/settings.js";
import profile from "./views/profile.js";
import { startUsage } from "./usage.js";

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

const VIEWS = [
  ["timer", timer], ["tasks", tasks], ["notes", notes], ["habits", habits], ["breathe", breathe],
  ["phone-away", phoneAway], ["meadow", meadow], ["results", results], ["game", game],
  ["settings", settings], ["profile", profile],
];

export async function start() {
  await loadOwner();
  for (const [id, view] of VIEWS) if (view) registerView(id, view);
  try {
    await startRestScreens();
  } catch (e) {
    console.error("timer:open", e);
  }
  await Promise.all([loadAccount(), loadDayZone()]);
  startRouter("timer");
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
