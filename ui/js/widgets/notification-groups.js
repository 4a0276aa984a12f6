// Bundles of the notification centre: the reminder group card, the layer listing a bundle's
// entries, the two-line preview in the bell, and the way from an entry to its source.
import { invoke } from "../core/api.js";
import { t } from "../core/i18n.js";
import { hintOpen } from "../core/hints.js";
import { closeLayer, openLayer } from "../core/layer.js";
import { navigate } from "../core/router.js";
import { dismissible, showToast, toastHost } from "./toast.js";

export const BUNDLE_KINDS = new Set(["focus_summary", "day_digest", "reminder_group"]);

// Keys of reminder groups the user opened or snoozed, and those whose card was shown once.
const openedReminders = new Set();
const shownReminders = new Set();

const TARGETS = {
  level: ["game", "levels"],
  achievement: ["game", "trophies"],
  quest: ["game", "trophies"],
  streak: ["game", "trophies"],
  streak_risk: ["game", "trophies"],
  goal: ["game", "trophies"],
  near: ["game", "trophies"],
  guest: ["meadow", null],
  bet: ["game", "shop"],
  bet_risk: ["game", "shop"],
  wish: ["game", "shop"],
  parking: ["notes", "inbox"],
  morning: ["tasks", null],
  day_done: ["tasks", null],
  overrun: ["tasks", null],
  habits: ["habits", null],
};

const isReminder = (kind) => kind === "task_reminder" || kind === "note_reminder";

export function groupItems(row) {
  let list;
  try {
    list = JSON.parse(row?.body ?? "");
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  return list.filter((e) => e && typeof e === "object").map((e) => ({
    kind: String(e.kind ?? ""),
    title: String(e.title ?? ""),
    body: String(e.body ?? ""),
    link: e.link == null ? null : String(e.link),
  }));
}

// Kinds whose title is the same for every entry ("Достижение открыто"): their body is what names
// them, so it is their label, as a reminder's is.
const NAMED_BY_BODY = new Set(["achievement"]);
const namedByBody = (kind) => String(kind).endsWith("_reminder") || NAMED_BY_BODY.has(kind);

function entryLabel(e) {
  if (namedByBody(e.kind)) return e.body || e.title || "";
  return e.title || "";
}

// What stands under the label in a bundle's layer: the body, or the title where the body is the label.
function entryNote(e) {
  if (isReminder(e.kind)) return "";
  if (namedByBody(e.kind)) return e.body ? e.title : "";
  return e.body;
}

export function groupPreview(entries) {
  const seen = new Set();
  const labels = [];
  for (const e of entries) {
    const label = entryLabel(e);
    if (!label || seen.has(label)) continue;
    seen.add(label);
    labels.push(label);
  }
  labels.reverse();
  const shown = labels.slice(0, 2).join(" · ");
  const more = labels.length - 2;
  return more > 0 ? `${shown} · ${t("ещё {n}", { n: more })}` : shown;
}

function cardOf(key) {
  return [...toastHost().children].find((c) => c.dataset.key === key) ?? null;
}

const groupKey = (key) => `notice-reminder_group-${key ?? ""}`;

function touched() {
  window.dispatchEvent(new CustomEvent("tasks:touched"));
}

// A hinted screen: the hint for its view, then the view.
function openTarget(view, hint) {
  if (hint && view === "notes" && hint === "inbox") hintOpen("notes", "inbox");
  else if (hint) hintOpen(view, hint);
  navigate(view);
}

function followEntry(e) {
  if (isReminder(e.kind)) {
    const id = Number(e.link);
    const note = e.kind === "note_reminder";
    hintOpen(note ? "note" : "task", id);
    invoke("reminder_dismiss", { kind: e.kind, id }).catch(() => {});
    navigate(note ? "notes" : "tasks");
    return;
  }
  if (e.kind === "overrun" && e.link) hintOpen("task", Number(String(e.link).split(":")[0]));
  const [view, hint] = TARGETS[e.kind] ?? ["tasks", null];
  openTarget(view, hint);
}

export function openNotificationGroup(title, entries, key = null) {
  if (key != null) {
    openedReminders.add(String(key));
    cardOf(groupKey(key))?.remove();
  }
  const list = document.createElement("div");
  list.className = "group-list";
  for (const e of entries) {
    const line = document.createElement("div");
    line.className = "group-entry";
    const text = document.createElement("div");
    text.className = "grow";
    const b = document.createElement("b");
    b.textContent = entryLabel(e);
    text.append(b);
    const noteText = entryNote(e);
    if (noteText) {
      const note = document.createElement("span");
      note.className = "note";
      note.textContent = noteText;
      text.append(note);
    }
    const open = document.createElement("button");
    open.type = "button";
    open.className = "btn quiet";
    open.textContent = t("Открыть");
    open.addEventListener("click", () => closeLayer(layer.node, () => followEntry(e)));
    line.append(text, open);
    list.append(line);
  }
  const layer = openLayer({ title, body: list });
  return layer;
}

function button(label, primary, onClick) {
  const b = document.createElement("button");
  b.type = "button";
  b.className = primary ? "btn primary" : "btn quiet";
  b.textContent = label;
  b.addEventListener("click", onClick);
  return b;
}

export function showReminderGroup(entries, key) {
  const k = String(key ?? "");
  if (openedReminders.has(k)) return null;
  const cardKey = groupKey(k);
  // Closed or faded: a growing group does not come back by itself; the bell still has it.
  if (shownReminders.has(k) && !cardOf(cardKey)) return null;
  shownReminders.add(k);
  cardOf(cardKey)?.remove();
  const card = document.createElement("div");
  card.className = "notice notice-card reminder-group tone-info";
  card.dataset.key = cardKey;
  card.dataset.kind = "info";
  card.dataset.notice = "reminder_group";
  const kicker = document.createElement("span");
  kicker.className = "notice-kicker";
  kicker.textContent = `${t("Напоминания")} · ${entries.length}`;
  const lines = document.createElement("b");
  lines.textContent = entries.map((e) => e.body || e.title).join(" · ");
  const actions = document.createElement("div");
  actions.className = "notice-actions";
  actions.append(
    button(t("Показать"), true, () => openNotificationGroup(t("Напоминания"), entries, k)),
    button(t("Через 10 мин"), false, () => snoozeGroup(entries, "snooze10", k)),
  );
  card.append(kicker, lines, actions);
  toastHost().append(card);
  dismissible(card);
  return card;
}

export async function snoozeGroup(entries, choice, key) {
  const results = await Promise.allSettled(entries.map((e) => invoke("reminder_snooze", {
    kind: e.kind, id: Number(e.link ?? e.id), choice,
  })));
  const failed = results.find((r) => r.status === "rejected");
  if (failed) {
    showToast(String(failed.reason?.message ?? failed.reason), "bad", "reminder-snooze");
    return false;
  }
  openedReminders.add(String(key));
  cardOf(groupKey(key))?.remove();
  touched();
  return true;
}
