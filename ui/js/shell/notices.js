// The core's `notice` events in the toast corner: a plain toast, a card with the notice's buttons,
// or the reminder group card; cards whose question the timer has answered are withdrawn.
import { invoke, listen } from "../core/api.js";
import { hintOpen } from "../core/hints.js";
import { showReminderGroup } from "../widgets/notification-groups.js";
import { navigate } from "../core/router.js";
import { dismissible, showNotice, showToast, toastHost } from "../widgets/toast.js";

const TONES = new Set(["info", "warn", "bad", "good"]);

// Card kind → whether a timer snapshot has answered its question.
const ANSWERED = {
  awaiting: (s) => !s.active || !s.awaiting,
  idle: (s) => !s.active || s.paused || !!s.awaiting || s.kind !== "focus",
  work_window: (s) => !s.active,
  sleep: (s) => !!s.active,
};

// The commands the core's notice builders put on buttons; a card never runs anything else.
const CARD_COMMANDS = new Set(["timer_start", "timer_next", "timer_pause", "timer_stop"]);

const toneOf = (notice) => (TONES.has(notice.tone) ? notice.tone : "info");
export const cardKey = (notice) => `notice-${notice.kind}-${notice.link ?? ""}`;

function removeKey(key) {
  for (const el of [...toastHost().children]) if (el.dataset.key === key) el.remove();
}

async function press(card, btn, action) {
  btn.disabled = true;
  if (action.command && CARD_COMMANDS.has(action.command)) {
    try {
      await invoke(action.command, action.args ?? {});
    } catch (e) {
      showToast(String(e?.message ?? e), "bad");
      btn.disabled = false;
      return;
    }
    if (String(action.command).startsWith("tasks_")) window.dispatchEvent(new CustomEvent("tasks:touched"));
  }
  if (action.hint) hintOpen(action.hint.kind, action.hint.value);
  if (action.view) navigate(action.view);
  card.remove();
}

export function showNoticeCard(notice) {
  const key = cardKey(notice);
  removeKey(key);
  if (notice.kind === "awaiting") removeKey("phase-end");
  const card = document.createElement("div");
  card.className = `notice notice-card tone-${toneOf(notice)}`;
  card.dataset.key = key;
  card.dataset.kind = toneOf(notice);
  card.dataset.notice = String(notice.kind ?? "");
  const kicker = document.createElement("span");
  kicker.className = "notice-kicker";
  kicker.textContent = notice.title ?? "";
  card.append(kicker);
  if (notice.body) {
    const body = document.createElement("b");
    body.textContent = notice.body;
    card.append(body);
  }
  const actions = document.createElement("div");
  actions.className = "notice-actions";
  for (const action of notice.actions) {
    const btn = document.createElement("button");
    btn.type = "button";
    btn.className = action.primary ? "btn primary" : "btn quiet";
    btn.textContent = action.label ?? "";
    btn.addEventListener("click", (e) => {
      e.stopPropagation();
      press(card, btn, action);
    });
    actions.append(btn);
  }
  card.append(actions);
  toastHost().append(card);
  dismissible(card);
  return card;
}

export function showCoreNotice(notice) {
  if (!notice || typeof notice !== "object") return null;
  if (notice.kind === "reminder_group") {
    return showReminderGroup(Array.isArray(notice.items) ? notice.items : [], notice.link);
  }
  if (Array.isArray(notice.actions) && notice.actions.length > 0) return showNoticeCard(notice);
  return showNotice(notice.title ?? "", notice.body ?? "", toneOf(notice), cardKey(notice));
}

export function withdrawAnswered(snapshot) {
  if (!snapshot || typeof snapshot !== "object") return;
  for (const el of [...toastHost().children]) {
    const answered = ANSWERED[el.dataset.notice];
    if (answered && answered(snapshot)) el.remove();
  }
}

export async function startNotices() {
  await listen("notice", (notice) => { showCoreNotice(notice); });
  await listen("timer:snapshot", (snapshot) => { withdrawAnswered(snapshot); });
}
