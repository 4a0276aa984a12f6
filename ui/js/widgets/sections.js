// The main sections: one ordered list for the rail and for the timer's sections menu.
import { invoke } from "../core/api.js";
import { t, plural } from "../core/i18n.js";
import { esc } from "../core/html.js";
import { icon } from "../core/icons.js";
import { navigate, viewInfo } from "../core/router.js";
import { todayKey, todayDate, isoDate } from "../core/format.js";

export function mainSections() {
  return ["timer", "tasks", "notes", "results", "habits", "breathe", "phone-away", "meadow"];
}

const listOf = (settled) => (settled.status === "fulfilled" && Array.isArray(settled.value) ? settled.value : null);

export async function sectionCounts() {
  const [tasks, notes, habits] = (await Promise.allSettled([
    invoke("tasks_list"), invoke("notes_list"), invoke("habits_list"),
  ])).map(listOf);
  const open = tasks ? tasks.filter((x) => !x?.done && !x?.completed_at).length : 0;
  const done = habits ? habits.filter((h) => h?.today === "done").length : 0;
  return {
    tasks: open > 0 ? String(open) : "",
    notes: notes && notes.length > 0 ? String(notes.length) : "",
    habits: habits && habits.length > 0 ? `${done} / ${habits.length}` : "",
  };
}

export function goSection(section) {
  navigate(section.id);
}

// Answers that hold their rows in a member are read the same as bare lists.
function rowsOf(answer, ...members) {
  if (Array.isArray(answer)) return answer;
  for (const m of members) if (Array.isArray(answer?.[m])) return answer[m];
  return [];
}

const SUBTITLES = {
  tasks: () => invoke("tasks_list").then((list) => {
    const rows = rowsOf(list);
    const today = todayKey();
    const late = rows.filter((x) => x?.due_date && x.due_date < today).length;
    if (rows.length === 0) return t("всё закрыто");
    let text = `${rows.length} ${plural(rows.length, "открытая", "открытые", "открытых")}`;
    if (late > 0) text += ` · ${late} ${plural(late, "просрочена", "просрочены", "просрочено")}`;
    return text;
  }),
  notes: () => invoke("notes_counts").then((c) => {
    const n = Number(c?.inbox) || 0;
    return n > 0
      ? `${n} ${plural(n, "мысль ждёт разбора", "мысли ждут разбора", "мыслей ждут разбора")}`
      : t("парковка пуста");
  }),
  habits: () => invoke("habits_list").then((list) => {
    const rows = rowsOf(list);
    if (!rows.length) return t("пока ни одной");
    const done = rows.filter((h) => h?.today === "done").length;
    return t("{done} из {total} сегодня", { done, total: rows.length });
  }),
  breathe: () => invoke("meditation_state").then(() => t("практики на минуту и дольше")),
  meadow: () => invoke("fire_diary").then((answer) => {
    const n = rowsOf(answer, "species", "guests", "entries").filter((g) => Number(g?.seen) > 0).length;
    return t("{n} {word} в дневнике", { n, word: plural(n, "вид", "вида", "видов") });
  }),
  results: () => {
    const from = todayDate();
    from.setDate(from.getDate() - 6);
    return invoke("stats_range", { from: isoDate(from), to: todayKey() }).then((answer) => {
      const n = rowsOf(answer, "days").reduce((sum, d) => sum + (Number(d?.completed_focus) || 0), 0);
      return t("неделя: {n} {word}", { n, word: plural(n, "отрезок", "отрезка", "отрезков") });
    });
  },
  settings: () => Promise.resolve(t("блокировка, длительности")),
};

export function sectionsMenu({ current = "", onGo = () => {} } = {}) {
  const node = document.createElement("div");
  node.className = "quiet-menu";
  node.setAttribute("role", "menu");
  const rows = document.createElement("div");
  rows.className = "quiet-menu-sections";
  node.append(rows);

  const build = () => {
    const entries = [...mainSections(), "settings"]
      .map((id) => { const info = viewInfo(id); return info && { id, title: info.title, icon: info.icon }; })
      .filter(Boolean);
    rows.replaceChildren(...entries.map((entry, i) => {
      const b = document.createElement("button");
      b.type = "button";
      b.setAttribute("role", "menuitem");
      b.className = entry.id === "timer" ? "quiet-menu-item on" : "quiet-menu-item";
      b.dataset.section = entry.id;
      b.innerHTML = `<span class="quiet-menu-glyph">${icon(entry.icon, 20)}</span>`
        + `<span class="quiet-menu-text"><b>${esc(entry.title)}</b><span></span></span>`;
      b.title = t("{title} — клавиша {n}", { title: entry.title, n: (i + 1) % 10 });
      if (entry.id === "timer") {
        b.setAttribute("aria-current", "page");
        b.querySelector(".quiet-menu-text > span").textContent = current;
      }
      b.addEventListener("click", () => {
        onGo();
        if (entry.id !== "timer") goSection(entry);
      });
      return b;
    }));
  };

  const fill = () => {
    build();
    for (const row of rows.children) {
      const gather = SUBTITLES[row.dataset.section];
      if (!gather) continue;
      gather().then((text) => {
        const target = [...rows.children].find((r) => r.dataset.section === row.dataset.section);
        if (target) target.querySelector(".quiet-menu-text > span").textContent = text;
      }, () => {});
    }
  };

  const go = (n) => {
    const row = rows.children[n - 1];
    if (row) row.click();
  };

  build();
  return { node, go, fill };
}
