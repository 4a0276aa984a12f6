// At the end of a segment that ran out: a card that offers the next phase when it waits for a
// start, or a short toast when it started on its own.
import { invoke, listen } from "../core/api.js";
import { t } from "../core/i18n.js";
import { esc } from "../core/html.js";
import { icon } from "../core/icons.js";
import { button } from "../widgets/ui.js";
import { toastHost, showToast, dismissible } from "../widgets/toast.js";

const KEY_CARD = "phase-end";
const KEY_INFO = "phase-end-info";

let durations = null;
// The latest snapshot and how many came: an unchanged snapshot is not sent again, so a card
// placed after an answer given meanwhile would otherwise stay.
let snapshots = 0;
let latest = null;

function endedText(kind) {
  if (kind === "focus") return t("Фокус закончен");
  if (kind === "break_short") return t("Короткий перерыв закончился");
  if (kind === "break_long") return t("Длинный перерыв закончился");
  return t("Отрезок закончен");
}

function phaseName(kind) {
  if (kind === "focus") return t("Фокус");
  if (kind === "break_short") return t("Короткий перерыв");
  if (kind === "break_long") return t("Длинный перерыв");
  return t("следующий отрезок");
}

const lowered = (kind) => phaseName(kind).toLocaleLowerCase();

const SECS_KEY = { focus: "focus_secs", break_short: "break_short_secs", break_long: "break_long_secs" };

function minutesOf(kind) {
  const key = SECS_KEY[kind];
  const secs = key && durations ? Number(durations[key]) : NaN;
  return Number.isFinite(secs) && secs > 0 ? Math.round(secs / 60) : null;
}

function detailsText(details) {
  if (!Array.isArray(details) || !details.length) return "";
  return details.map((d) => `${d?.title ?? ""} — ${d?.body ?? ""}`).join(" · ");
}

async function readDurations() {
  try {
    durations = await invoke("settings_durations_get");
  } catch {
    // The earlier durations stay; without any the card names no minutes.
  }
}

function dropCard() {
  for (const node of toastHost().querySelectorAll(`[data-key="${KEY_CARD}"]`)) node.remove();
}

async function offerNext(kind, next, details) {
  const before = snapshots;
  await readDurations();
  dropCard();
  if (snapshots !== before && (!latest?.active || !latest.awaiting)) return null;
  const card = document.createElement("div");
  card.className = `notice phase-end phase-${["focus", "break_short", "break_long"].includes(next) ? next : "custom"}`;
  card.dataset.key = KEY_CARD;
  card.setAttribute("role", "status");
  const phase = lowered(next);
  const minutes = minutesOf(next);
  const line = t("Дальше {phase}", { phase }) + (minutes !== null ? ` · ${t("{m} мин", { m: minutes })}` : "");
  const more = detailsText(details);
  card.innerHTML = `<span class="notice-kicker">${esc(endedText(kind))}</span><b>${esc(line)}</b>`
    + (more ? `<span class="notice-details">${esc(more)}</span>` : "");
  const actions = document.createElement("div");
  actions.className = "notice-actions";
  const start = button(t("Начать {phase}", { phase }), { glyph: "play", kind: "primary" });
  start.addEventListener("click", async () => {
    start.disabled = true;
    try {
      await invoke("timer_next");
    } catch (e) {
      // The session may have been stopped from the tray meanwhile.
      showToast(e.message, "bad", KEY_INFO);
    }
    card.remove();
  });
  const later = button(t("Позже"), { kind: "ghost", onClick: () => card.remove() });
  actions.append(start, later);
  card.append(actions);
  toastHost().append(card);
  dismissible(card);
  return card;
}

function announce(kind, next, details) {
  if (location.hash === "#timer") return;
  const more = detailsText(details);
  showToast(t("{ended} — идёт {phase}", { ended: endedText(kind), phase: lowered(next) })
    + (more ? ` · ${more}` : ""), "info", KEY_INFO);
}

export async function startPhaseNotices() {
  await readDurations();
  await Promise.all([
    listen("timer:finished", (p) => {
      if (!p || !p.next) return;
      if (p.awaiting) offerNext(p.kind, p.next, p.details).catch(() => {});
      else announce(p.kind, p.next, p.details);
    }),
    // An answer given on the timer screen, in the mini window or by a stop takes the offer away.
    listen("timer:snapshot", (s) => {
      snapshots += 1;
      latest = s;
      if (!s?.active || !s.awaiting) dropCard();
    }),
  ]);
}
