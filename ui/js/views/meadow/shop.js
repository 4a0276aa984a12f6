// The shop block ("лавка"): the goods of shop_state in sections with the action each allows and
// the wish star. Used on the game page (with the wallet) and in the profile's appearance layer
// (also as the shelf of what the user owns). Every rule comes from the core; after a success the
// host redraws from fresh answers.
import { invoke } from "../../core/api.js";
import { t, plural } from "../../core/i18n.js";
import { esc } from "../../core/html.js";
import { icon } from "../../core/icons.js";
import { el } from "../../widgets/ui.js";
import { confirmDialog } from "../../widgets/dialogs.js";
import { showToast } from "../../widgets/toast.js";
import { refreshRail } from "../../core/router.js";
import { look } from "../../core/look.js";
import { owner } from "../../core/owner.js";
import { paintFace } from "../../widgets/face.js";
import { sunSwatch } from "./sun.js";
import { meadowThumb } from "./meadows.js";
import { chimeOf, playNotes } from "../../core/sound.js";

export const SECTIONS = [
  { kind: "consumable", title: "Расходники", note: "действуют один раз или один день" },
  { kind: "avatar", title: "Аватар", note: "на панели и в профиле" },
  { kind: "frame", title: "Рамка аватара", note: "на панели и в профиле" },
  { kind: "badge", title: "Знак у имени", note: "после имени на панели и в профиле" },
  { kind: "palette", title: "Цвет", note: "красит окно, пока идёт эта фаза", phased: true },
  { kind: "sky", title: "Небо", note: "над часами в эту фазу", phased: true },
  { kind: "sun", title: "Светило", note: "солнце днём и луна ночью — с украшением" },
  { kind: "meadow", title: "Поляна", note: "пейзаж, где живут гости" },
  { kind: "chime", title: "Звук", note: "сигнал конца отрезка — «▶» проиграет" },
  { kind: "unlock", title: "Прочее", note: "покупается один раз" },
];

export const GROUPS = [
  { id: "consumable", title: "Расходники", kinds: ["consumable"] },
  { id: "look", title: "Облик", kinds: ["avatar", "frame", "badge"] },
  { id: "palette", title: "Цвет", kinds: ["palette"] },
  { id: "sky", title: "Небо", kinds: ["sky"] },
  { id: "sun", title: "Светило", kinds: ["sun"] },
  { id: "meadow", title: "Поляна", kinds: ["meadow"] },
  { id: "chime", title: "Звук", kinds: ["chime"] },
  { id: "unlock", title: "Прочее", kinds: ["unlock"] },
];

const PHASES = [
  { id: "focus", label: "Фокус", name: "фокус" },
  { id: "break_short", label: "Перерыв", name: "перерыв" },
  { id: "break_long", label: "Отдых", name: "отдых" },
];

const GLYPH = {
  boost: "star", long_hold: "cup", mend: "link", reroll: "dice", quest_done: "target", token_double: "coin",
  habit_pass: "habit", xp_boost: "sunrise", double_goal: "chart", big_break: "wallet", custom_title: "user",
  big_pack: "bag", fourth_quest: "list", two_mends: "link", third_freeze: "flame", fifth_rank: "laurel",
};
const ARMED = new Set(["boost", "xp_boost", "token_double"]);
const UNLOCK_STATUS = {
  custom_title: "задаётся в профиле", big_pack: "пачка до 4 жетонов", fourth_quest: "квестов дня — 4",
  two_mends: "две склейки в день", third_freeze: "запас заморозок до 3", fifth_rank: "ранг до 5-го",
};
const LOOK_KINDS = new Set(["avatar", "frame", "badge", "palette", "sky", "sun", "meadow", "chime"]);
const PHASED = new Set(["palette", "sky"]);
const FOLDS_KEY = "orvane:shop-folds";

// Survives a redraw: the selected phase and phone group.
let selectedPhase = "focus";
let selectedGroup = "consumable";

// The host redraws the whole block from fresh answers after a success; the good that was acted on
// is put back where it stood on the screen, so a purchase never throws the list back to its top.
let place = null;

function scrollerOf(node) {
  for (let n = node.parentElement; n; n = n.parentElement) {
    const y = getComputedStyle(n).overflowY;
    if ((y === "auto" || y === "scroll") && n.scrollHeight > n.clientHeight) return n;
  }
  return document.scrollingElement;
}

function keepPlace(button) {
  const good = button.closest(".good");
  if (!good?.dataset.code) return;
  place = { code: good.dataset.code, kind: good.closest(".shop-section")?.dataset.kind ?? "", top: good.getBoundingClientRect().top };
  // A redraw that never comes leaves nothing behind for a later one.
  setTimeout(() => { place = null; }, 5000);
}

function restorePlace(block) {
  if (!place) return;
  const want = place;
  const put = (tries) => {
    if (place !== want) return;
    const good = block.isConnected
      ? block.querySelector(`.shop-section[data-kind="${want.kind}"] .good[data-code="${want.code}"]`) : null;
    if (!good) {
      if (tries > 0) requestAnimationFrame(() => put(tries - 1));
      return;
    }
    place = null;
    const scroller = scrollerOf(good);
    scroller.scrollTop += good.getBoundingClientRect().top - want.top;
  };
  requestAnimationFrame(() => put(30));
}

const own = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
const code = (v) => (typeof v === "string" && /^[a-z0-9_]+$/.test(v) ? v : "");
const tokensWord = (n) => plural(n, "жетон", "жетона", "жетонов");

function readFolds() {
  try {
    const v = JSON.parse(localStorage.getItem(FOLDS_KEY) || "{}");
    return v && typeof v === "object" ? v : {};
  } catch {
    return {};
  }
}

function writeFolds(folds) {
  try {
    localStorage.setItem(FOLDS_KEY, JSON.stringify(folds));
  } catch {
    // The folds are a convenience.
  }
}

// The state of a good for the selected phase (per-phase goods) or from the row.
function stateOf(row, phase) {
  if (PHASED.has(row.kind)) {
    const p = (row.phases || []).find((x) => x.phase === phase) || {};
    return { owned: p.owned === true, active: p.active === true };
  }
  return { owned: row.owned === true, active: row.active === true };
}

const sold = (row) => row.price !== null && row.price !== undefined;

// Which goods are shown: the stock, or in shelf mode what was bought or earned.
export function visibleGoods(goods, { shelf = false, phase = "focus" } = {}) {
  return (Array.isArray(goods) ? goods : []).filter((row) => {
    const s = stateOf(row, phase);
    if (row.retired && !s.owned && !(PHASED.has(row.kind) && (row.phases || []).some((p) => p.owned))) return false;
    if (!shelf) return true;
    if (row.kind === "consumable") return false;
    if (!sold(row) && !row.unlock) return false;
    return s.owned;
  });
}

function preview(row, phase) {
  const c = code(row.code);
  switch (row.kind) {
    case "sky": {
      const tone = (name) => (c === "dawn" ? `var(--pal-${code(look().phases[phase]?.palette) || "terra"}-${name === "zenith" ? 400 : 200})` : `var(--sky-${c}-${name})`);
      return `<span class="pv sky" style="background:linear-gradient(${tone("zenith")}, ${tone("low")})">`
        + `<i style="background:${c === "dawn" ? "var(--sun-mid, #ffc6a5)" : `var(--sky-${c}-sun-lit)`}"></i></span>`;
    }
    case "palette":
      return `<span class="pv palette">${[200, 500, 800].map((s) => `<i style="background:var(--pal-${c}-${s})"></i>`).join("")}</span>`;
    case "sun":
      return `<span class="pv sun">${sunSwatch(c)}</span>`;
    case "meadow":
      return `<span class="pv meadow">${meadowThumb(c)}</span>`;
    case "chime":
      return `<span class="pv glyph">${icon("bell", 22)}</span>`;
    case "badge": {
      const glyph = { leaf: "leaf", star: "star", flame: "flame", moon: "moon", target: "target", cup: "cup", wreath: "laurel", crown: "crown" }[c];
      return `<span class="pv glyph">${glyph ? icon(glyph, 22) : "—"}</span>`;
    }
    case "frame":
    case "avatar":
      return `<span class="pv face" data-face="${row.kind}"></span>`;
    default:
      return `<span class="pv glyph">${icon(own(GLYPH, c) ? GLYPH[c] : "coin", 22)}</span>`;
  }
}
const argsOf = (row) => (PHASED.has(row.kind) ? { code: row.code, phase: selectedPhase } : { code: row.code });

// One good: its preview, name and state, what can be done with it, and the wish and listen buttons.
function goodCard(sh, row) {
  const { game, level, act, buy, actionButton } = sh;
  const s = stateOf(row, selectedPhase);
  const isSold = sold(row);
  const gated = row.min_level !== null && row.min_level !== undefined && level < Number(row.min_level) && !s.owned;
  const node = el("div", "good");
  node.dataset.code = code(row.code);
  node.classList.toggle("on", s.active);
  node.classList.toggle("locked", !s.owned && isSold);
  node.classList.toggle("wished", row.wished === true);
  let status = row.hint || "";
  let action;
  const gate = () => actionButton(t("с {level} уровня", { level: row.min_level }), {
    quiet: true, title: t("Откроется с {level} уровня", { level: row.min_level }),
  });
  const buyButton = () => actionButton("", { cost: Number(row.price), onClick: (b) => buy(b, row) });
  if (row.retired) {
    action = actionButton(t("Приобретено ранее"), { quiet: true });
    status = t("Прежние покупки сохранены");
  } else if (LOOK_KINDS.has(row.kind)) {
    if (s.active) action = actionButton(t("выбрано"), { quiet: true });
    else if (s.owned) action = actionButton(t("выбрать"), { onClick: (b) => act(b, "shop_pick", argsOf(row)) });
    else if (gated) action = gate();
    else if (isSold) action = buyButton();
    else action = actionButton(t("за достижение"), {
      quiet: true, title: t("Откроется достижением: {hint}", { hint: row.unlock_hint || row.unlock || "" }),
    });
    if (PHASED.has(row.kind) && isSold) {
      const others = (row.phases || []).filter((p) => p.owned && p.phase !== selectedPhase)
        .map((p) => t(PHASES.find((x) => x.id === p.phase)?.name ?? p.phase));
      if (others.length) status = t("есть для: {names}", { names: others.join(", ") });
    }
  } else if (row.kind === "consumable") {
    if (row.code === "mend") {
      action = actionButton(String(row.price ?? ""), { quiet: true });
      status = t("в диалоге «Стоп» · до {n} в день", { n: game?.perks?.mends_per_day ?? 1 });
    } else if (s.owned) {
      action = actionButton(t(ARMED.has(row.code) ? "взведён" : row.code === "long_hold" ? "действует" : "куплено на сегодня"), { quiet: true });
    } else if (gated) action = gate();
    else action = buyButton();
  } else {
    if (s.owned) {
      action = actionButton(t("куплено"), { quiet: true });
      status = t(own(UNLOCK_STATUS, row.code) ? UNLOCK_STATUS[row.code] : "открыто");
    } else if (gated) action = gate();
    else action = buyButton();
  }
  node.innerHTML = `${preview(row, selectedPhase)}<div class="good-text"><b>${esc(row.title)}</b><span class="good-status">${esc(status)}</span></div>`;
  const face = node.querySelector(".pv.face");
  if (face) {
    const base = look();
    paintFace(face, {
      owner: owner(),
      look: row.kind === "frame" ? { ...base, frame: code(row.code) } : { ...base, portrait: code(row.code) },
      size: 22,
    });
  }
  const tools = el("div", "good-tools");
  if (row.kind === "chime") {
    const play = el("button", "good-play", icon("play", 14));
    play.type = "button";
    play.title = t("Прослушать");
    play.addEventListener("click", () => playNotes(chimeOf(row.code)));
    tools.append(play);
  }
  if (!row.retired && isSold && !s.owned && row.kind !== "consumable") {
    const star = el("button", `wish${row.wished ? " on" : ""}`, icon("star", 16));
    star.type = "button";
    star.setAttribute("aria-pressed", row.wished ? "true" : "false");
    star.title = row.wished ? t("Больше не хочу") : t("Хочу — сказать, когда хватит жетонов");
    star.addEventListener("click", () => act(star, "shop_wish", { code: row.wished ? null : row.code }));
    tools.append(star);
  }
  tools.append(action);
  node.append(tools);
  return node;
}

// The phase whose look is bought and picked; a switch redraws the per-phase sections.
function phaseSwitch(draw) {
  const bar = el("div", "shop-phases", `<span class="label">${esc(t("Оформление фазы"))}</span>`);
  bar.title = t("Для какой фазы покупать и выбирать");
  for (const p of PHASES) {
    const pill = el("button", `phase-pill ${p.id}${p.id === selectedPhase ? " on" : ""}`, `<i></i><span>${esc(t(p.label))}</span>`);
    pill.type = "button";
    pill.dataset.phase = p.id;
    pill.setAttribute("aria-pressed", p.id === selectedPhase ? "true" : "false");
    pill.addEventListener("click", () => {
      selectedPhase = p.id;
      // Only the per-phase sections are redrawn, from the rows already loaded.
      draw(true);
    });
    bar.append(pill);
  }
  return bar;
}

// The phone's tabs of groups of goods.
function groupTrack(draw) {
  const track = el("div", "shop-track");
  for (const g of GROUPS) {
    const pill = el("button", `pill${g.id === selectedGroup ? " on" : ""}`, esc(t(g.title)));
    pill.type = "button";
    pill.dataset.group = g.id;
    pill.addEventListener("click", () => {
      selectedGroup = g.id;
      draw();
      const top = track.getBoundingClientRect().top;
      if (top < 0) track.scrollIntoView({ block: "start" });
    });
    track.append(pill);
  }
  return track;
}


export function shopBlock({ game, goods, onChange = null, wallet = true, shelf = false, tabs = false, initialGroup = null } = {}) {
  if (initialGroup && GROUPS.some((g) => g.id === initialGroup)) selectedGroup = initialGroup;
  const tokens = Number(game?.tokens ?? 0);
  const level = Number(game?.level ?? 0);
  const folds = readFolds();
  const block = el("div", `shop${shelf ? " shelf" : ""}${tabs ? " tabs" : ""}`);

  const act = async (button, command, args, said = null) => {
    button.disabled = true;
    try {
      await invoke(command, args);
      if (said) showToast(said, "good");
      keepPlace(button);
      refreshRail();
      onChange?.();
    } catch (e) {
      showToast(e.message, "warn");
      button.disabled = false;
    }
  };


  function buy(button, row) {
    const price = Number(row.price);
    confirmDialog({
      title: t("Купить «{title}» за {price} {word}", { title: row.title, price, word: tokensWord(price) }),
      body: t("Останется {n} {word}", { n: tokens - price, word: tokensWord(tokens - price) }),
      action: t("Купить"),
      kind: "primary",
      onYes: () => act(button, "shop_buy", argsOf(row), PHASED.has(row.kind)
        ? t("Куплено: «{title}» для фазы «{phase}»", { title: row.title, phase: t(PHASES.find((p) => p.id === selectedPhase)?.name ?? selectedPhase) })
        : t("Куплено: «{title}»", { title: row.title })),
    });
  }

  function actionButton(label, { quiet = false, title = null, cost = null, onClick = null } = {}) {
    const b = el("button", `good-action${quiet ? " quiet" : ""}`,
      cost !== null ? `${icon("coin", 14)}<span>${esc(cost)}</span>` : `<span>${esc(label)}</span>`);
    b.type = "button";
    if (title) b.title = title;
    if (cost !== null && cost > tokens) {
      b.disabled = true;
      b.classList.add("short");
      b.title = t("Не хватает жетонов: {n}", { n: cost - tokens });
    } else if (onClick) {
      b.addEventListener("click", () => onClick(b));
    } else {
      b.disabled = quiet;
      if (quiet) b.tabIndex = -1;
    }
    return b;
  }

  const sh = { game, level, act, buy, actionButton };

  function section(def, rows) {
    const node = el("section", `shop-section kind-${def.kind}`);
    node.dataset.kind = def.kind;
    const bought = rows.filter((r) => sold(r) && stateOf(r, selectedPhase).owned).length;
    const count = shelf ? String(rows.length) : def.kind === "consumable" ? String(rows.length)
      : t("{total} · куплено {bought}", { total: rows.length, bought });
    const folded = !tabs && folds[def.kind] === true;
    const headTag = tabs ? "div" : "button";
    const head = el(headTag, "shop-head",
      `<b>${esc(t(def.title))}</b><span class="note">${esc(t(def.note))}</span><span class="count">${esc(count)}</span>`);
    if (!tabs) {
      head.type = "button";
      head.setAttribute("aria-expanded", folded ? "false" : "true");
      head.addEventListener("click", () => {
        folds[def.kind] = !(folds[def.kind] === true);
        writeFolds(folds);
        node.classList.toggle("folded", folds[def.kind]);
        head.setAttribute("aria-expanded", folds[def.kind] ? "false" : "true");
      });
    }
    const list = el("div", "goods");
    list.append(...rows.map((row) => goodCard(sh, row)));
    node.classList.toggle("folded", folded);
    node.append(head, list);
    return node;
  }

  const body = el("div", "shop-body");

  function draw(phasedOnly = false) {
    const shown = visibleGoods(goods, { shelf, phase: selectedPhase });
    if (phasedOnly) {
      for (const old of body.querySelectorAll(".shop-phases")) old.replaceWith(phaseSwitch(draw));
      for (const def of SECTIONS.filter((d) => d.phased)) {
        const old = body.querySelector(`.shop-section[data-kind="${def.kind}"]`);
        const rows = shown.filter((r) => r.kind === def.kind);
        const next = rows.length ? section(def, rows) : el("section", "shop-section empty");
        if (!rows.length) next.dataset.kind = def.kind;
        if (old) old.replaceWith(next);
      }
      return;
    }
    body.replaceChildren();
    if (shelf && shown.length === 0) {
      body.append(el("p", "shop-empty", esc(t("Пока ничего: купленное в лавке и полученное за достижения появится здесь."))));
      return;
    }
    let kinds = SECTIONS;
    if (tabs) {
      body.append(groupTrack(draw));
      const group = GROUPS.find((g) => g.id === selectedGroup) || GROUPS[0];
      kinds = SECTIONS.filter((d) => group.kinds.includes(d.kind));
    }
    let switched = false;
    for (const def of kinds) {
      const rows = shown.filter((r) => r.kind === def.kind);
      // The phase switch comes before the first per-phase section (on the phone before each).
      if (def.phased && (tabs || !switched)) {
        body.append(phaseSwitch(draw));
        switched = true;
      }
      if (rows.length) body.append(section(def, rows));
      else if (def.phased) {
        const empty = el("section", "shop-section empty");
        empty.dataset.kind = def.kind;
        body.append(empty);
      }
    }
  }

  if (wallet && !shelf) {
    block.append(el("div", "shop-wallet",
      `${icon("coin", 18)}<b>${esc(tokens)}</b><span>${esc(tokensWord(tokens))}</span>`));
  }
  draw();
  block.append(body);
  restorePlace(block);
  return block;
}
