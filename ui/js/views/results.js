// The statistics screen (the plan and the time per program or site over one period) and, with
// the same drawing machinery, the collection: the wallet and the shop, the trophies and the
// levels with the weekly shelf.
import { invoke } from "../core/api.js";
import { t, plural } from "../core/i18n.js";
import { esc } from "../core/html.js";
import { el, screen, card, cardHead, segmented, bar, button } from "../widgets/ui.js";
import { icon, brandMark } from "../core/icons.js";
import { hm, todayDate, walletLine, shortTarget, isoDate } from "../core/format.js";
import { navigate, onUnmount, refreshRail } from "../core/router.js";
import { takeHint } from "../core/hints.js";
import { appMark, siteMark } from "../widgets/brands.js";
import { statsPeriodPicker } from "./results/stats-period-picker.js";
import { mountPlan, periodSpan, keyDate } from "./plan.js";
import { shopBlock } from "./meadow/shop.js";
import { weekShelf } from "./results/week-shelf.js";

export const MODES = [
  { id: "plan", label: "Отрезки" },
  { id: "breaches", label: "Время" },
];

export const GAME_MODES = [
  { id: "shop", label: "Лавка" },
  { id: "trophies", label: "Достижения" },
];

const DEFAULTS = { section: "plan", period: "day", anchor: null, target: "app" };
const SHOWN_ROWS = 40;

// The statistics state kept over in-place remounts for the whole page life.
let kept = null;
// The collection's sub-section survives the redraw after a purchase.
let gameMode = "shop";

const message = (e) => e?.message ?? String(e);

// One live drawing at a time: each gets a fresh panel and an abort signal.
function drawer(host) {
  let controller = null;
  let panelNode = null;
  return async (draw) => {
    controller?.abort();
    const mine = new AbortController();
    controller = mine;
    const fresh = el("div", "panel results-panel", `<p class="muted">${esc(t("считаю…"))}</p>`);
    if (panelNode?.isConnected) panelNode.replaceWith(fresh);
    else host.append(fresh);
    panelNode = fresh;
    try {
      await draw(fresh, mine.signal);
    } catch (e) {
      if (!mine.signal.aborted) fresh.replaceChildren(el("p", "error", esc(message(e))));
    }
  };
}

// ---- the "time" section ----

// The names this program runs under, as the rules know them.
const OWN_STEMS = new Set(["lurven", "orvane", "orvane-app"]);

export function isOwnProgram(name) {
  return OWN_STEMS.has(shortTarget(name).toLowerCase().replace(/\.exe$/, ""));
}

function markOf(kind, name) {
  if (kind === "site") return siteMark(name, 28);
  return isOwnProgram(name) ? `<span class="own-mark">${brandMark(28)}</span>` : appMark(name, 28);
}

// Names and paths: only the last component is shown; this program by its own name.
export function shownName(kind, name) {
  if (kind === "site") return String(name ?? "");
  return isOwnProgram(name) ? t("Лурвен") : shortTarget(name);
}

export function footerText(report) {
  const totalViolations = Number(report?.total_violations) || 0;
  const rows = Array.isArray(report?.rows) ? report.rows : [];
  const total = t("{time} всего за период", { time: hm(report?.total_secs ?? 0) });
  if (totalViolations === 0) return [total, t("нарушений за период не было")];
  const hword = plural(totalViolations, "нарушение", "нарушения", "нарушений");
  const shownHits = rows.reduce((a, r) => a + (Number(r.violations) || 0), 0);
  if (shownHits === totalViolations) {
    const withHits = rows.filter((r) => Number(r.violations) > 0).length;
    return [total, t("{hits} {hword} в {rows} {rword}", {
      hits: totalViolations, hword, rows: withHits, rword: plural(withHits, "строке", "строках", "строках"),
    })];
  }
  return [total, t("За фокус — {hits} {hword}", { hits: totalViolations, hword })];
}

async function drawBreaches(panelNode, signal, state, redraw) {
  const { from, to } = periodSpan(state.period, state.anchor ?? todayDate());
  const report = await invoke("stats_apps", { from: isoDate(from), to: isoDate(to), kind: state.target, totals: true });
  if (signal.aborted) return;
  const box = card(null, "", "time-card");
  const targetSwitch = segmented(
    [{ id: "app", label: t("Приложения") }, { id: "site", label: t("Сайты") }],
    state.target,
    (id) => { state.target = id; redraw(); },
    "small",
  );
  box.append(cardHead(state.target === "site" ? t("Время на сайтах") : t("Время в приложениях"), targetSwitch));
  const rows = Array.isArray(report?.rows) ? report.rows.slice(0, SHOWN_ROWS) : [];
  if (!rows.length) {
    box.append(el("p", "muted empty", esc(t("за этот период записей нет"))));
  } else {
    const table = el("table", "time-table");
    table.innerHTML = `<thead><tr><th>${esc(state.target === "site" ? t("Сайт") : t("Приложение"))}</th>`
      + `<th>${esc(t("Время"))}</th><th>${esc(t("Доля"))}</th></tr></thead>`;
    const tbody = el("tbody");
    const top = Math.max(1, Number(rows[0].secs) || 0);
    for (const r of rows) {
      const tr = el("tr", Number(r.violations) > 0 ? "bad" : "");
      const name = shownName(state.target, r.name);
      tr.innerHTML = `<td class="name">${markOf(state.target, r.name)}<span class="label">${esc(name)}</span></td>`
        + `<td class="secs">${esc(Number(r.secs) > 0 ? hm(r.secs) : "—")}</td><td class="share"></td>`;
      tr.querySelector(".share").append(bar(((Number(r.secs) || 0) / top) * 100, "", "thin"));
      if (Number(r.violations) > 0) {
        const n = Number(r.violations);
        tr.title = t("{n} {word} открыть заблокированное", { n, word: plural(n, "попытка", "попытки", "попыток") });
      }
      tbody.append(tr);
    }
    table.append(tbody);
    const wrap = el("div", "table-wrap");
    wrap.append(table);
    box.append(wrap);
  }
  const [total, hits] = footerText({ ...report, rows });
  const foot = el("div", "time-foot", `<b>${esc(total)}</b><span>${esc(hits)}</span>`);
  foot.append(button(t("Настроить белый список"), { kind: "ghost", onClick: () => navigate("settings") }));
  box.append(foot);
  panelNode.replaceChildren(box);
}

// ---- the statistics screen ----

function readHints(state) {
  const section = takeHint("results");
  if (section === "plan" || section === "breaches") state.section = section;
  const period = takeHint("stats");
  const m = /^(day|week|month):(\d{4}-\d{2}-\d{2})$/.exec(String(period ?? ""));
  const at = m ? keyDate(m[2]) : null;
  if (m && at) {
    state.period = m[1];
    state.anchor = at;
  }
}

function mountStatistics(root, options) {
  const state = { ...DEFAULTS, ...(options.again && kept ? kept : {}) };
  readHints(state);
  const s = screen();
  s.classList.add("results");
  const header = el("section", "results-head");
  header.setAttribute("aria-label", t("Статистика"));
  header.append(el("h2", "", esc(t("Статистика"))));
  let redraw = () => {};
  const picker = statsPeriodPicker({
    period: state.period,
    anchor: state.anchor,
    onChange: ({ period, anchor }) => {
      state.period = period;
      state.anchor = anchor;
      redraw();
    },
  });
  const sections = segmented(MODES.map((m) => ({ id: m.id, label: t(m.label) })), state.section, (id) => {
    state.section = id;
    redraw();
  });
  sections.setAttribute("role", "group");
  sections.setAttribute("aria-label", t("Вид статистики"));
  sections.classList.add("stats-sections");
  picker.node.append(sections);
  header.append(picker.node);
  s.append(header);
  root.append(s);
  const draw = drawer(s);
  redraw = () => {
    kept = { ...state };
    sections.select(state.section);
    picker.update({ period: state.period, anchor: state.anchor, hidden: !(state.section === "plan" || state.section === "breaches") });
    return draw(async (panelNode, signal) => {
      if (state.section === "breaches") {
        await drawBreaches(panelNode, signal, state, redraw);
        return;
      }
      const host = el("div", "plan");
      panelNode.replaceChildren(host);
      await mountPlan(host, state.period, state.anchor ?? todayDate(), signal);
    });
  };
  onUnmount(root, () => picker.destroy());
  return redraw();
}

// ---- the collection ----

export function medalMetal(tier, of) {
  const n = Math.max(1, Number(of) || 1);
  return 1 + Math.floor(((Number(tier) - 1) * 4) / n);
}

function rewardText(quest) {
  const n = Number(quest.reward_amount) || 0;
  return quest.reward_kind === "token"
    ? `+${n} ${plural(n, "жетон", "жетона", "жетонов")}`
    : `+${n} XP`;
}

function folded(title, drawInside, open = false) {
  const d = el("details", "fold");
  d.append(el("summary", "", esc(title)));
  const inner = el("div", "fold-body");
  d.append(inner);
  let drawn = false;
  const ensure = () => {
    if (drawn || !d.open) return;
    drawn = true;
    drawInside(inner);
  };
  d.addEventListener("toggle", ensure);
  if (open) {
    d.open = true;
    ensure();
  }
  return d;
}

function walletCard(game) {
  const box = card(t("Жетоны"), "", "wallet-card");
  const line = walletLine(Number(game.tokens) || 0);
  const n = Math.max(1, Math.round((Number(game.allowance_secs) || 0) / 60));
  box.append(
    el("div", "wallet-line", `<b>${esc(line.count)}</b><span>${esc(line.label)}</span>`),
    el("p", "muted", esc(t("Один жетон открывает выбранный сайт или программу на {n} {word} — в перерыве, с экрана таймера.", {
      n, word: plural(n, "минуту", "минуты", "минут"),
    }))),
    button(t("К таймеру"), { onClick: () => navigate("timer") }),
  );
  return box;
}

function betCard(bet) {
  if (!bet || !(Number(bet.staked) > 0)) return null;
  const box = card(t("Ранее созданная ставка"), "", "bet-card");
  let text;
  if (bet.settled && Number(bet.payout) > 0) text = t("Ставка рассчитана: +{n} жетонов", { n: bet.payout });
  else if (bet.settled) text = t("Ставка рассчитана. Цель не была достигнута.");
  else text = t("{done} из {goal} отрезков. Результат будет рассчитан по прежним правилам.", { done: bet.done ?? 0, goal: bet.goal ?? 0 });
  box.append(el("p", "", esc(text)), el("p", "muted", esc(t("Новые ставки больше не принимаются."))));
  return box;
}

function questCard(q) {
  const box = card(t("Квест дня"), "", "quest-card");
  const target = Number(q.target_value) || 0;
  const progress = Number(q.progress) || 0;
  if (q.completed || (target > 0 && progress >= target)) box.append(el("span", "tag", esc(t("Выполнен"))));
  box.append(el("b", "title", esc(q.title ?? "")),
    bar(target > 0 ? Math.min(100, (progress / target) * 100) : 0),
    el("span", "muted", esc(t("{done} из {target}", { done: progress, target }))),
    el("span", "muted", esc(t("Награда · {reward}", { reward: rewardText(q) }))));
  return box;
}

function streakCard(streak) {
  const box = card(t("Серия"), "", "streak-card");
  const cur = Number(streak.current) || 0;
  const freezes = Number(streak.freezes) || 0;
  if (cur === 0) {
    box.append(el("b", "big", esc(`0 ${plural(0, "день", "дня", "дней")}`)),
      el("p", "muted", esc(t("Серия начнётся с первого дня, в котором взята дневная цель."))));
  } else {
    box.append(el("b", "big", String(cur)),
      el("span", "", esc(t("{word} · лучшая {best}", { word: plural(cur, "день", "дня", "дней"), best: streak.best ?? cur }))));
  }
  box.append(el("span", "", esc(t("Заморозки · {n}", { n: freezes }))),
    el("p", "muted", esc(freezes > 0 ? t("Заморозка сама сохранит серию за пропущенный день") : t("Заморозок нет — пропущенный день оборвёт серию"))));
  return box;
}

function trophies(game) {
  const out = el("div", "trophies");
  const quest = Array.isArray(game.quests) ? game.quests[0] : null;
  if (quest) out.append(folded(t("Текущее задание"), (inner) => inner.append(questCard(quest))));
  const streak = game.streak ?? {};
  if (Number(streak.current) > 0 || Number(streak.freezes) > 0) {
    out.append(folded(t("Прежняя серия"), (inner) => inner.append(streakCard(streak))));
  }
  const list = Array.isArray(game.achievements) ? game.achievements : [];
  if (!list.length) return out;
  const unlocked = new Set(Array.isArray(game.unlocked) ? game.unlocked : []);
  const got = list.filter((a) => unlocked.has(a.code)).length;
  out.append(el("hr", "rule"), el("div", "trophy-head",
    `<h4>${esc(t("Трофеи"))}</h4><span>${esc(t("{got} из {total} собрано", { got, total: list.length }))}</span>`));
  const families = new Map();
  for (const a of list) {
    if (!families.has(a.family)) families.set(a.family, []);
    families.get(a.family).push(a);
  }
  for (const steps of families.values()) {
    const first = steps[0];
    const fam = el("section", "family");
    const have = steps.filter((a) => unlocked.has(a.code)).length;
    fam.append(el("div", "family-head",
      `${icon(first.icon || "medal", 18)}<b>${esc(first.title ?? "")}</b><span>${esc(t("{got} из {total}", { got: have, total: steps.length }))}</span>`));
    const medals = el("div", "medals");
    let nextMarked = false;
    for (const a of steps) {
      const open = unlocked.has(a.code);
      let status = open ? "unlocked" : "locked";
      if (!open && !nextMarked) {
        status = "next";
        nextMarked = true;
      }
      const m = el("span", `medal metal-${medalMetal(a.tier, a.of)} ${status}`, esc(String(a.threshold ?? "")));
      m.title = `${a.title ?? ""} · ${a.hint ?? ""}`;
      m.dataset.code = a.code;
      medals.append(m);
    }
    fam.append(medals);
    out.append(fam);
  }
  return out;
}

function levels(inner, game, levelSeen) {
  const shelfBox = el("div", "shelf-box");
  inner.append(shelfBox);
  invoke("shelf_items").then((items) => {
    if (Array.isArray(items) && items.length) {
      shelfBox.append(el("h4", "", esc(t("Предметы за недели"))), weekShelf(items));
    }
  }, () => {});
  const level = Number(game.level) || 0;
  const fresh = level > levelSeen;
  const box = card(t("Уровень"), "", "level-card");
  if (fresh) box.append(el("span", "tag fresh", esc(t("Новый уровень"))));
  box.append(el("div", "level-line",
    `<b>${esc(String(level))}</b><span>${esc(game.title ?? "")} · ${esc(t("{xp} XP всего", { xp: game.xp ?? 0 }))}</span>`));
  if (Array.isArray(game.next_title)) {
    box.append(el("p", "muted", esc(t("Следующее звание — «{title}» с {level} уровня", { title: game.next_title[1], level: game.next_title[0] }))));
  }
  const gained = Number(game.level_gained) || 0;
  const needed = Number(game.level_needed) || 0;
  box.append(bar((gained / Math.max(1, gained + needed)) * 100),
    el("p", "muted", esc(t("До следующего уровня — {xp} XP", { xp: needed }))));
  inner.append(box);
  const ladder = Array.isArray(game.ladder) ? game.ladder : [];
  if (ladder.length) {
    let currentIndex = -1;
    ladder.forEach((step, i) => { if (Number(step.level) <= level) currentIndex = i; });
    const table = el("table", "ladder");
    table.innerHTML = `<thead><tr><th>${esc(t("С уровня"))}</th><th>${esc(t("Звание"))}</th><th>${esc(t("XP всего"))}</th></tr></thead>`;
    const tbody = el("tbody");
    ladder.forEach((step, i) => {
      let cls = "";
      let mark = "";
      if (i < currentIndex) cls = "done";
      else if (i === currentIndex) { cls = "current"; mark = t("сейчас"); }
      else if (i === currentIndex + 1) { cls = "next"; mark = t("следующее"); }
      const tr = el("tr", cls, `<td>${esc(String(step.level))}</td><td>${esc(step.title ?? "")}${mark ? ` <small>${esc(mark)}</small>` : ""}</td><td>${esc(String(step.xp ?? ""))}</td>`);
      tbody.append(tr);
    });
    table.append(tbody);
    inner.append(el("hr", "rule"), el("div", "ladder-head",
      `<h4>${esc(t("Лестница званий"))}</h4><span>${esc(t("звание держится до следующей ступени"))}</span>`), table);
  }
  if (fresh) invoke("settings_set", { key: "level_seen", value: String(level) }).catch(() => {});
}

async function mountGame(root, options) {
  if (options.embedded) gameMode = "shop";
  const hint = takeHint("game");
  let openLevels = false;
  if (hint === "levels") {
    gameMode = "trophies";
    openLevels = true;
  } else if (hint === "shop" || hint === "trophies") {
    gameMode = hint;
  }
  let [settings, game] = await Promise.all([invoke("settings_get_all"), invoke("game_state")]);
  const levelSeen = Number.parseInt(settings?.level_seen, 10) || 0;
  const s = el("div", "collection");
  const switcher = segmented(GAME_MODES.map((m) => ({ id: m.id, label: t(m.label) })), gameMode, (id) => {
    gameMode = id;
    redraw();
  });
  s.append(switcher);
  root.append(s);
  const draw = drawer(s);
  const redraw = (restoreScroll = null) => draw(async (panelNode, signal) => {
    const body = el("div", "collection-body");
    if (gameMode === "shop") {
      const row = el("div", "collection-cards");
      row.append(walletCard(game));
      const bet = betCard(game.bet);
      if (bet) row.append(bet);
      body.append(row);
      const goods = await invoke("shop_state").catch(() => []);
      if (signal.aborted) return;
      body.append(shopBlock({
        game,
        goods: Array.isArray(goods) ? goods : [],
        wallet: false,
        tabs: true,
        initialGroup: options.initialGroup ?? (options.embedded ? "look" : null),
        onChange: async () => {
          const y = window.scrollY;
          try { game = await invoke("game_state"); } catch { /* redraw with what is known */ }
          options.onCollectionChange?.();
          refreshRail?.();
          redraw(y);
        },
      }));
    } else {
      body.append(trophies(game));
    }
    body.append(folded(t("Прогресс и прежние награды"), (inner) => levels(inner, game, levelSeen), openLevels));
    openLevels = false;
    panelNode.replaceChildren(body);
    if (restoreScroll !== null) window.scrollTo(0, restoreScroll);
  });
  await redraw();
}

export function mountCollection(root, onChange = null) {
  return mountGame(root, { gameScreen: true, embedded: true, initialGroup: "look", onCollectionChange: onChange });
}

function mount(root, options = {}) {
  if (options.gameScreen) return mountGame(root, options);
  return mountStatistics(root, options);
}

export default { title: t("Статистика"), icon: "chart", mount };

// Registered but never shown: the router sends `game` to the profile's appearance.
export const game = {
  title: t("Коллекция"),
  icon: "feather",
  mount: (root, options = {}) => mountGame(root, { ...options, gameScreen: true }),
};
