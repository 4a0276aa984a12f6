// The quiet timer's parked thoughts: parking into the notes or the tasks, the counts on the round
// button and the "Мысль" tile, and the "Мысли" panel. The inbox is asked for by its hint, as
// the task card does, so the notes screen and its cards load only when opened.
import { invoke } from "../../core/api.js";
import { t, plural, locale } from "../../core/i18n.js";
import { esc } from "../../core/html.js";
import { navigate, unmounted } from "../../core/router.js";
import { hintOpen } from "../../core/hints.js";
import { el, segmented } from "../../widgets/ui.js";
import { showToast } from "../../widgets/toast.js";
import { panelHead, closePanel } from "./quiet-panel.js";

const THOUGHTS = 3;

export function parkTooltip(counts) {
  if (!counts) return t("Запарковать мысль");
  const n = Number(counts.inbox) || 0;
  const today = Number(counts.parked_today) || 0;
  if (n > 0) {
    return t("Запарковать мысль · сегодня {today}, {n} {word} разбора", { today, n, word: plural(n, "ждёт", "ждут", "ждут") });
  }
  return t("Запарковать мысль · сегодня {today}", { today });
}

// The "Мысль" tile's second line: how many parked thoughts wait, or what the tile is for.
export function thoughtTileSub(counts) {
  const n = Number(counts?.inbox) || 0;
  if (n <= 0) return t("записать на потом");
  return t("{n} {word} разбора", { n, word: plural(n, "ждёт", "ждут", "ждут") });
}

export function paintPark(q) {
  const { thought, thoughtBtn, thoughtTile } = q;
  const tip = parkTooltip(q.counts);
  thoughtTile.querySelector(".thought-tile-text i").textContent = thoughtTileSub(q.counts);
  thought.title = tip;
  thoughtBtn.title = tip;
  thoughtBtn.setAttribute("aria-label", tip);
  const n = Number(q.counts?.inbox) || 0;
  thoughtBtn.querySelector(".thought-count").textContent = n > 0 ? String(n) : "";
  if (q.openPanel === "thoughts") paintThoughts(q);
}

export async function parkThought(q, text, where, field) {
  const { act } = q;
  const clean = String(text ?? "").trim();
  if (!clean || q.parking) return;
  q.parking = true;
  try {
    if (where === "task") {
      await invoke("tasks_create", { title: clean, estimate: null, priority: null, dueDate: null, listId: null });
      await act.reloadTasks();
      showToast(t("Задача создана — она в «Задачах»"), "good");
    } else {
      await invoke("notes_park", { text: clean });
      showToast(t("Мысль запаркована"), "good");
    }
    if (field && field.value.trim() === clean) field.value = "";
  } catch (e) {
    showToast(e.message, "bad");
  } finally {
    q.parking = false;
  }
}

const openInbox = () => {
  hintOpen("notes", "inbox");
  navigate("notes");
};

export async function paintThoughts(q) {
  const { thought, panel } = q;
  const meta = t("сегодня {n}", { n: Number(q.counts?.parked_today) || 0 });
  const body = el("div", "panel-body thoughts-panel");
  const field = el("input", "input thought-panel-field");
  field.placeholder = t("Записать мысль на потом");
  field.setAttribute("aria-label", t("Запарковать мысль"));
  field.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      parkThought(q, field.value, q.destination, field);
    }
  });
  const choice = segmented([{ id: "note", label: t("в заметки") }, { id: "task", label: t("в задачи") }], q.destination, (id) => {
    q.destination = id;
    field.focus();
  }, "small");
  const row = el("div", "thought-row");
  row.append(field, choice, el("kbd", "key-hint", "Enter"));
  body.append(row);
  const list = el("div", "thought-list");
  body.append(list);
  const had = panel.querySelector(".thought-panel-field");
  const keep = had && document.activeElement === had ? had.value : null;
  if (keep !== null) field.value = keep;
  panel.replaceChildren(panelHead(q, t("Мысли"), meta, t("Заметки"), openInbox), body);
  if (keep !== null) field.focus();
  let inbox = [];
  try {
    inbox = await invoke("notes_inbox");
  } catch {
    inbox = [];
  }
  if (!list.isConnected || !Array.isArray(inbox) || !inbox.length) return;
  list.append(el("span", "kicker", esc(t("Ждут разбора"))));
  for (const note of inbox.slice(0, THOUGHTS)) {
    const at = new Date(note.created_at);
    let when = Number.isNaN(at.getTime()) ? "" : at.toLocaleTimeString(locale(), { hour: "2-digit", minute: "2-digit" });
    if (note.task_title) when += ` · ${t("во время «{title}»", { title: note.task_title })}`;
    const text = note.title || note.preview || t("Без названия");
    const b = el("button", "thought-item", `<i>${esc(when)}</i><span>${esc(text)}</span>`);
    b.type = "button";
    b.addEventListener("click", () => { closePanel(q, false); openInbox(); });
    list.append(b);
  }
  const link = el("button", "btn ghost thought-sort", esc(t("Разобрать в заметках →")));
  link.type = "button";
  link.addEventListener("click", () => { closePanel(q, false); openInbox(); });
  list.append(link);
}

// Only the newest read paints: an earlier answer arriving late would undo a park.
export async function reloadCounts(q, asked = null) {
  const { root } = q;
  q.countsRound += 1;
  const round = q.countsRound;
  try {
    const next = await (asked ?? invoke("notes_counts"));
    if (round !== q.countsRound || unmounted(root)) return;
    q.counts = next;
    paintPark(q);
  } catch {
    // The old counts stay.
  }
}
