// The search dialog of the tasks and notes screens: one section across all lists, jumping to the
// chosen record. Titles are highlighted here; the core's snippet comes as ready markup.
import { t, plural } from "../core/i18n.js";
import { esc } from "../core/html.js";
import { icon } from "../core/icons.js";
import { invoke } from "../core/api.js";
import { el, button } from "./ui.js";
import { holdBack, trapTab } from "../core/layer.js";
import { hintOpen } from "../core/hints.js";
import { navigate, onUnmount } from "../core/router.js";
import { pickColor, DEFAULT_COLOR } from "./list-bar.js";
import { liftToasts } from "./toast.js";

export const DELAY_MS = 150;
const queries = { tasks: "", notes: "" };
let active = null;

const WORDS = {
  tasks: {
    title: "Поиск задач", placeholder: "Название или описание задачи", label: "Запрос по задачам",
    count: (n) => plural(n, "задача", "задачи", "задач"),
  },
  notes: {
    title: "Поиск заметок", placeholder: "Заголовок или текст заметки", label: "Запрос по заметкам",
    count: (n) => plural(n, "заметка", "заметки", "заметок"),
  },
};

window.addEventListener("orvane:account-changed", () => {
  queries.tasks = "";
  queries.notes = "";
  active?.close();
});

// One pass over the raw text, so matches never overlap; each stretch is escaped on its own, since
// searching the escaped text would break entities such as "&amp;".
export function mark(text, query) {
  const raw = String(text ?? "");
  const words = String(query ?? "").split(/\s+/u).filter((w) => [...w].length >= 2)
    .map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"));
  if (!words.length) return esc(raw);
  const re = new RegExp(words.join("|"), "giu");
  let out = "";
  let at = 0;
  for (const m of raw.matchAll(re)) {
    if (!m[0]) continue;
    out += esc(raw.slice(at, m.index)) + `<mark>${esc(m[0])}</mark>`;
    at = m.index + m[0].length;
  }
  return out + esc(raw.slice(at));
}

export function searchButton(scope, root) {
  const b = button(t("Поиск"), { glyph: "search", kind: "ghost search-button" });
  b.setAttribute("aria-label", t(WORDS[scope].title));
  b.title = t(WORDS[scope].title);
  b.addEventListener("click", () => openSearch(scope));
  onUnmount(root, () => { if (active?.scope === scope) active.close(); });
  return b;
}

// One found record: its mark, its title with the query's words marked, the snippet and its list.
function hitButton(hit, lists, colors, query, choose) {
  const listName = lists.find((l) => l.id === hit.list_id)?.name ?? t("Без списка");
  const glyph = hit.kind === "task"
    ? '<span class="search-dot"></span>'
    : `<span class="search-note" style="color:${esc(pickColor(hit.list_id ?? null, lists, colors))}">${icon("notebook", 16)}</span>`;
  const b = el("button", "search-hit",
    `${glyph}<span class="search-copy"><b>${hit.title ? mark(hit.title, query) : esc(t("Без названия"))}</b>`
    + `<span class="search-snippet">${hit.snippet ?? ""}</span>`
    + `<small>${esc(listName)}${hit.kind === "task" && hit.archived ? ` · ${esc(t("Выполнена"))}` : ""}</small></span>`);
  b.type = "button";
  b.addEventListener("click", () => choose(hit));
  return b;
}

// The arrows, Home and End walk the found records; Tab stays inside the dialog.
function walkHits(e, list, dialog) {
  const at = list.indexOf(document.activeElement);
  if (e.key === "ArrowDown" || e.key === "ArrowUp") {
    if (!list.length) return;
    e.preventDefault();
    const step = e.key === "ArrowDown" ? 1 : -1;
    const next = at < 0 ? (step > 0 ? 0 : list.length - 1) : (at + step + list.length) % list.length;
    list[next].focus();
  } else if ((e.key === "Home" || e.key === "End") && at >= 0) {
    e.preventDefault();
    list[e.key === "Home" ? 0 : list.length - 1].focus();
  } else {
    trapTab(e, dialog);
  }
}

export function openSearch(scope) {
  const words = WORDS[scope];
  if (!words) throw new Error("Unknown search section");
  if (active) {
    active.field.focus();
    return active;
  }
  const opener = document.activeElement;
  const view = document.body.dataset.view;
  const dialog = el("dialog", "search-dialog");
  dialog.setAttribute("aria-label", t(words.title));
  const headNode = el("header", "search-head", `<h2>${esc(t(words.title))}</h2>`);
  const closeBtn = button("", { glyph: "close", kind: "ghost search-close", title: t("Закрыть поиск") });
  headNode.append(closeBtn);
  const field = el("input", "input search-field");
  field.type = "search";
  field.placeholder = t(words.placeholder);
  field.setAttribute("aria-label", t(words.label));
  field.value = queries[scope];
  const clear = button("", { glyph: "close", kind: "ghost search-clear", title: t("Очистить запрос") });
  const fieldBox = el("div", "search-field-box", icon("search", 18));
  fieldBox.append(field, clear);
  const info = el("div", "search-info", `<span>${esc(t("Во всех списках"))}</span>`);
  const count = el("span", "search-count");
  info.append(count);
  const results = el("div", "search-results");
  dialog.append(headNode, fieldBox, info, results);

  let timer = null;
  let ticket = 0;
  let closed = false;
  let dropToasts = () => {};

  const hits = () => [...results.querySelectorAll(".search-hit")];

  function paintHits(found, lists, colors, query) {
    count.textContent = found.length ? `${found.length} ${words.count(found.length)}` : t("Нет совпадений");
    if (!found.length) {
      results.replaceChildren(el("p", "search-empty", esc(t("Ничего не найдено. Попробуйте другой запрос."))));
      return;
    }
    results.replaceChildren(...found.map((hit) => hitButton(hit, lists, colors, query, choose)));
  }

  async function search(mine, text) {
    if (mine !== ticket || closed) return;
    if ([...text.trim()].length < 2) {
      count.textContent = "";
      results.replaceChildren(el("p", "search-empty", esc(t("Введите хотя бы две буквы"))));
      return;
    }
    results.replaceChildren(el("p", "search-empty", esc(t("Ищем…"))));
    try {
      const [found, lists, settings] = await Promise.all([
        invoke("notes_search", { query: text, scope }), invoke("lists_list"), invoke("settings_get_all"),
      ]);
      if (mine !== ticket || closed) return;
      const kept = (found ?? []).filter((h) => (scope === "tasks" ? h.kind === "task" : h.kind === "note" && !h.inbox && !h.archived));
      paintHits(kept, lists ?? [], { none: settings?.list_color_default || DEFAULT_COLOR }, text);
    } catch (e) {
      if (mine !== ticket || closed) return;
      const line = el("p", "search-empty error");
      line.setAttribute("role", "alert");
      line.textContent = e instanceof Error ? e.message : String(e);
      results.replaceChildren(line);
    }
  }

  function update(immediate) {
    clearTimeout(timer);
    ticket += 1;
    const mine = ticket;
    const text = field.value;
    queries[scope] = text;
    clear.hidden = text === "";
    count.textContent = "";
    results.replaceChildren();
    if (immediate || [...text.trim()].length < 2) search(mine, text);
    else timer = setTimeout(() => search(mine, text), DELAY_MS);
  }

  const takeDown = () => {
    if (closed) return false;
    closed = true;
    clearTimeout(timer);
    document.removeEventListener("keydown", onKey, true);
    dropToasts();
    if (dialog.open) dialog.close();
    dialog.remove();
    active = null;
    return true;
  };
  const release = holdBack(() => { if (takeDown() && opener?.isConnected) opener.focus({ preventScroll: true }); });
  function close(then = null) {
    if (!takeDown()) return;
    release(() => {
      if (opener?.isConnected) opener.focus({ preventScroll: true });
      then?.();
    });
  }
  function choose(hit) {
    close(() => {
      if (document.body.dataset.view !== view) return;
      hintOpen(hit.kind === "task" ? "task" : "note", hit.id);
      navigate(scope);
    });
  }

  // Escape closes the whole dialog, also from the field, whose own Escape would only clear it.
  const onKey = (e) => {
    if (!dialog.isConnected) return;
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close();
      return;
    }
    walkHits(e, hits(), dialog);
  };

  field.addEventListener("input", () => update(false));
  clear.addEventListener("click", () => { field.value = ""; update(true); field.focus(); });
  closeBtn.addEventListener("click", () => close());
  dialog.addEventListener("cancel", (e) => { e.preventDefault(); close(); });
  dialog.addEventListener("click", (e) => {
    if (e.target !== dialog) return;
    const r = dialog.getBoundingClientRect();
    if (e.clientX < r.left || e.clientX > r.right || e.clientY < r.top || e.clientY > r.bottom) close();
  });
  document.addEventListener("keydown", onKey, true);
  document.body.append(dialog);
  dialog.showModal();
  dropToasts = liftToasts(dialog);
  active = { scope, field, close: () => close() };
  field.focus();
  update(true);
  return active;
}
