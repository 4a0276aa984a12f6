// The settings screen: seven sections in a menu and one sheet. Every change is saved at once; a
// control the core refuses goes back to its last accepted value, and the status line and a toast
// say why.
import { afterTyping } from "../core/typed.js";
import { invoke, listen } from "../core/api.js";
import { t, plural, lang } from "../core/i18n.js";
import { esc } from "../core/html.js";
import { icon, brandMark } from "../core/icons.js";
import { navigate, onUnmount, registerRefresh, unmounted } from "../core/router.js";
import { el, screen, segmented, button, fieldBlock } from "../widgets/ui.js";
import { showToast } from "../widgets/toast.js";
import { account } from "../core/account.js";
import { setEndSound } from "../core/sound.js";
import { theme, setTheme } from "../core/theme.js";
import { whenLabel, shortTarget } from "../core/format.js";
import { readabilitySettings } from "./settings/readability-settings.js";
import { showOverlayPreview, OVERLAY_TEXT_DEFAULT } from "../widgets/overlay.js";
import { siteMark, appMark, appIcon } from "../widgets/brands.js";
import { openFeedback } from "../widgets/feedback.js";
import { FAVORITE_OPTIONS } from "./breathe.js";
import {
  tile, group, row, flagInvalid, keepNumber, savedToggle, stepper, numberField, choices, statusLine,
} from "../widgets/settings-kit.js";
import { dayArc, overlayThumb, miniTimerScene, themePreview, clockText } from "../widgets/settings-visuals.js";
import { timerModeEditor } from "./settings/timer-mode-editor.js";

const SECTIONS = [
  { id: "timer", group: "Ваш ритм", title: "Таймер", hint: "Длительности отрезков и что начинается само", icon: "timer", tone: "peach" },
  { id: "rhythm", group: "Ваш ритм", title: "Дневной ритм", hint: "Дневная цель и рабочее время", icon: "sunrise", tone: "honey" },
  { id: "blocking", group: "Во время таймера", title: "Блокировка", hint: "Строгость оверлея и разрешённые программы и сайты", icon: "shield", tone: "sage" },
  { id: "breath", group: "Во время таймера", title: "Дыхание", hint: "Карточки дыхания в перерывах и практика по умолчанию", icon: "wind", tone: "sky" },
  { id: "appearance", group: "Приложение", title: "Оформление и язык", hint: "Тема, язык и читаемость", icon: "contrast", tone: "plum" },
  { id: "windows", group: "Приложение", title: "Окно и запуск", hint: "Как Лурвен ведёт себя в системе", icon: "app-window", tone: "sand" },
  { id: "about", group: "Приложение", title: "О приложении", hint: "Версия, обновления, копии и обслуживание", icon: "vara", tone: "sand" },
];
// Named here so the dictionary finds every text of the table.
const WORDS = {
  "Ваш ритм": t("Ваш ритм"), "Во время таймера": t("Во время таймера"), "Приложение": t("Приложение"),
  "Таймер": t("Таймер"), "Дневной ритм": t("Дневной ритм"), "Блокировка": t("Блокировка"), "Дыхание": t("Дыхание"),
  "Оформление и язык": t("Оформление и язык"), "Окно и запуск": t("Окно и запуск"), "О приложении": t("О приложении"),
  "Длительности отрезков и что начинается само": t("Длительности отрезков и что начинается само"),
  "Дневная цель и рабочее время": t("Дневная цель и рабочее время"),
  "Строгость оверлея и разрешённые программы и сайты": t("Строгость оверлея и разрешённые программы и сайты"),
  "Карточки дыхания в перерывах и практика по умолчанию": t("Карточки дыхания в перерывах и практика по умолчанию"),
  "Тема, язык и читаемость": t("Тема, язык и читаемость"),
  "Как Лурвен ведёт себя в системе": t("Как Лурвен ведёт себя в системе"),
  "Версия, обновления, копии и обслуживание": t("Версия, обновления, копии и обслуживание"),
};
const PRACTICE_ICONS = { auto: "repeat", box: "breath-box", coherent: "breath-even", sigh: "breath-sigh", "478": "breath-478", body_scan: "breath-body" };
const SAMPLE_SITE = "youtube.com";
const MONTH_MS = 30 * 86400 * 1000;

const message = (failure) => (failure instanceof Error ? failure.message : String(failure));
const on = (value) => value !== "off";

// The section's tile; the about section carries the program's own mark.
function sectionTile(s, size) {
  const node = tile(s.icon, s.tone, size);
  if (!node.innerHTML) node.innerHTML = brandMark(Math.round(size * 0.7));
  return node;
}

// A working-window field's text: hours, optionally a separator and two digits of minutes.
export function readTime(text, end) {
  const m = /^(\d{1,2})(?:\D?(\d{2}))?$/.exec(text.trim());
  if (!m) return null;
  const h = Number(m[1]), min = m[2] === undefined ? 0 : Number(m[2]);
  if (h > 24 || min > 59 || (h === 24 && min > 0)) return null;
  const total = h * 60 + min;
  if (end) return total === 0 ? 1440 : total;
  return total === 1440 ? null : total;
}

async function mount(root, { signal }) {
  const [enforcementAnswer, allAnswer, today] = await Promise.all([
    invoke("settings_enforcement_get"),
    invoke("settings_get_all"),
    invoke("stats_today").catch(() => null),
  ]);
  if (unmounted(root)) return;
  const all = { ...(allAnswer ?? {}) };
  const enforcement = { grace_secs: 2, unknown_url_policy: "skip", autostart: false, ...(enforcementAnswer ?? {}) };
  const summaries = {};

  // Head and its save status.
  const page = screen();
  page.classList.add("settings-screen");
  const top = el("div", "settings-top");
  const titles = el("div", "settings-titles",
    `<h2>${esc(t("Настройки"))}</h2><p class="settings-lead">${esc(t("Ваш ритм, комфорт и немного порядка."))}</p>`);
  const status = el("p", "save-status");
  status.setAttribute("role", "status");
  status.setAttribute("aria-live", "polite");
  const statusText = el("span", "save-status-text");
  statusText.textContent = t("Сохраняется автоматически");
  status.append(el("i", "save-dot"), statusText);
  top.append(titles, status);
  const paintStatus = (state, text) => {
    status.dataset.state = state;
    statusText.textContent = text;
  };

  const menuEntries = new Map();
  const paintSummaries = () => {
    for (const s of SECTIONS) {
      const entry = menuEntries.get(s.id);
      if (!entry) continue;
      let text = "";
      try {
        text = summaries[s.id]?.() ?? "";
      } catch {
        text = "";
      }
      entry.summary.textContent = text;
    }
  };

  async function save(work, done = null) {
    paintStatus("pending", t("сохраняю…"));
    try {
      const answer = await work();
      const text = typeof done === "function" ? done(answer) : (done ?? t("сохранено"));
      paintStatus("saved", text);
      paintSummaries();
      return true;
    } catch (failure) {
      const text = message(failure);
      paintStatus("error", text);
      showToast(text, "bad");
      return false;
    }
  }

  const setting = (key, value, done = null) => save(async () => {
    await invoke("settings_set", { key, value });
    all[key] = value;
  }, done);
  const switchSetting = (key) => (state) => setting(key, state ? "on" : "off");
  // The enforcement settings are saved together: the grace, the policy and the autostart.
  let autostartSwitch = null;
  const sendEnforcement = async ({ grace = enforcement.grace_secs, policy = enforcement.unknown_url_policy, autostart } = {}) => {
    const start = autostart ?? autostartSwitch?.isOn() ?? !!enforcement.autostart;
    return save(async () => {
      await invoke("settings_enforcement_set", { graceSecs: Number(grace), unknownUrlPolicy: policy, autostart: start });
      enforcement.grace_secs = Number(grace);
      enforcement.unknown_url_policy = policy;
      enforcement.autostart = start;
    });
  };

  // What every section's controls stand on: the stored values, the saves and the summaries.
  const kit = { root, signal, all, enforcement, today, save, setting, switchSetting, summaries, paintSummaries, sendEnforcement };
  const bodies = {};
  bodies.timer = await timerSection(kit);
  if (!bodies.timer) return;
  bodies.rhythm = rhythmSection(kit);
  bodies.blocking = blockingSection(kit);
  bodies.breath = breathSection(kit);
  bodies.appearance = appearanceSection(kit);
  const windows = windowsSection(kit);
  autostartSwitch = windows.autostartSwitch;
  bodies.windows = windows.body;
  bodies.about = aboutSection(kit);

  const { layout, select } = settingsLayout(menuEntries, bodies);

  page.append(top, layout);
  root.append(page);
  // Changes made elsewhere are not followed: a refresh keeps what is on the page.
  registerRefresh(root, paintSummaries);
  const kept = keptSection();
  keepSection(null);
  select(SECTIONS.some((x) => x.id === kept) ? kept : "timer");
  paintSummaries();
}

// ---- Timer ----
async function timerSection(kit) {
  const { root, signal, all, save, switchSetting, summaries } = kit;
  const body = el("div", "settings-body");
  try {
    const editor = await timerModeEditor(save);
    body.append(editor.cycle, editor.durations, editor.autostart, editor.custom);
    summaries.timer = editor.summary;
  } catch (failure) {
    const line = el("p", "error settings-error");
    line.textContent = message(failure);
    body.append(line);
  }
  if (unmounted(root)) return null;
  const sound = savedToggle(on(all.end_sound), t("Мягкий сигнал в конце отрезка"), async (state) => {
    const ok = await switchSetting("end_sound")(state);
    if (ok) setEndSound(state);
    return ok;
  });
  const shared = savedToggle(on(all.start_mobile_focus), t("Общий таймер с телефоном"), switchSetting("start_mobile_focus"));
  const phone = statusLine("phone");
  phone.classList.add("phone-line");
  let phoneTicket = 0;
  const paintPhone = async () => {
    phoneTicket += 1;
    const mine = phoneTicket;
    if (!account()) {
      phone.paint(t("Войдите в один аккаунт на компьютере и телефоне, чтобы продолжать общий фокус."));
      return;
    }
    phone.paint(t("Проверяем подключение телефона…"));
    let text, tone = "";
    try {
      const ready = await invoke("remote_focus_ready");
      if (!ready?.configured) {
        text = t("Общий таймер работает, пока приложение открыто на телефоне. Запуск на закрытом телефоне пока недоступен: фоновая доставка не подключена.");
      } else if (Number(ready.devices) > 0) {
        text = t("Телефон подключён. Фокус запустится и при погашенном экране; опыт начисляется один раз.");
        tone = "good";
      } else {
        text = t("Откройте приложение на телефоне, войдите в тот же аккаунт и разрешите уведомления. Пока телефон не подключён, общий таймер работает только в открытом приложении.");
      }
    } catch {
      text = t("Не удалось проверить подключение телефона. Проверьте интернет и повторно откройте настройки.");
    }
    if (mine !== phoneTicket || unmounted(root)) return;
    phone.paint(text, tone);
  };
  window.addEventListener("orvane:account-changed", () => { paintPhone(); }, { signal });
  paintPhone();
  body.append(group(t("Сигнал и телефон"), null,
    row(t("Мягкий сигнал в конце отрезка"), t("Короткий звук, когда отрезок закончился"), sound),
    row(t("Общий таймер с телефоном"), t("Фокус, перерыв и отдых идут на обоих устройствах"), shared),
    phone));
  return body;
}

// ---- Daily rhythm ----
function rhythmSection(kit) {
  const { root, all, today, save, setting, summaries, paintSummaries } = kit;
  const body = el("div", "settings-body");
  const arc = dayArc();
  const minutesOf = (key, fallback) => {
    const n = Number(all[key]);
    return all[key] !== undefined && all[key] !== "" && Number.isFinite(n) ? n : fallback;
  };
  let from = minutesOf("work_from_min", 0);
  let to = minutesOf("work_to_min", 1440);
  const goalOf = () => {
    const n = Number(all.daily_goal);
    return Number.isInteger(n) && n > 0 ? n : 6;
  };
  const paintArc = () => arc.paint({ from, to, goal: goalOf(), done: Number(today?.completed_focus) || 0 });
  paintArc();
  const goalLabel = t("Дневная цель, отрезков");
  const goal = keepNumber(numberField(goalOf(), 1, 24), goalLabel, async (n) => {
    const ok = await setting("daily_goal", String(n));
    if (ok) paintArc();
    return ok;
  });
  const hint = el("p", "goal-hint");
  hint.hidden = true;
  invoke("stats_goal_hint").then((answer) => {
    if (unmounted(root)) return;
    hint.textContent = answer === null || answer === undefined
      ? t("Подсказка по планке появится после трёх рабочих дней.")
      : t("За последние рабочие дни ваша медиана — {median}; планка {suggested} будет ступенькой.",
        { median: answer.median, suggested: answer.suggested });
    hint.hidden = false;
  }).catch(() => { hint.hidden = true; });

  const timeField = (label, key, end, initial) => {
    const field = el("input", "input time-field");
    field.type = "text";
    field.inputMode = "numeric";
    field.placeholder = t("ЧЧ:ММ");
    field.setAttribute("aria-label", label);
    field.dataset.key = key;
    let accepted = initial;
    field.value = clockText(accepted);
    field.addEventListener("change", async () => {
      const text = field.value.trim();
      if (text === "") {
        field.value = clockText(accepted);
        return;
      }
      const minutes = readTime(text, end);
      if (minutes === null) {
        field.value = clockText(accepted);
        flagInvalid(field);
        await save(async () => { throw new Error(t("время — в виде ЧЧ:ММ, например 18:30")); });
        return;
      }
      field.value = clockText(minutes);
      const ok = await setting(key, String(minutes));
      if (ok) {
        accepted = minutes;
        if (end) to = minutes;
        else from = minutes;
        paintArc();
        paintSummaries();
      } else {
        field.value = clockText(accepted);
        flagInvalid(field);
      }
    });
    field.accepted = () => clockText(accepted);
    return field;
  };
  const start = timeField(t("Начало рабочего дня"), "work_from_min", false, from);
  const finish = timeField(t("Конец рабочего дня"), "work_to_min", true, to);
  const window_ = el("div", "time-window");
  window_.append(start, el("span", "time-to", esc(t("до"))), finish);
  body.append(arc,
    group(t("Цель"), null, row(t("Дневная цель"), t("Сколько отрезков фокуса считать полным днём"), stepper(goalLabel, goal)), hint),
    group(t("Рабочее время"), null,
      row(null, t("Вне этого окна простой не считается. Конец должен быть позже начала."), window_)));
  summaries.rhythm = () => {
    const n = goalOf();
    return t("{n} {word}, {from}–{to}", { n, word: plural(n, "отрезок", "отрезка", "отрезков"), from: start.accepted(), to: finish.accepted() });
  };
  return body;
}

// ---- Blocking ----
function blockingSection(kit) {
  const { root, all, enforcement, setting, switchSetting, sendEnforcement, summaries } = kit;
  const body = el("div", "settings-body");
  const thumb = overlayThumb();
  let strictness = ["soft", "normal", "hard"].includes(all.overlay_strictness) ? all.overlay_strictness : "normal";
  const dimOf = () => {
    const n = Number(all.overlay_dim);
    return all.overlay_dim !== undefined && Number.isFinite(n) ? n : 84;
  };
  const slider = el("input", "dim-slider");
  slider.type = "range";
  slider.min = "40";
  slider.max = "100";
  slider.value = String(dimOf());
  slider.setAttribute("aria-label", t("Затемнение экрана"));
  const dimValue = el("output", "dim-value");
  const caption = el("input", "input overlay-caption");
  caption.type = "text";
  caption.value = typeof all.overlay_text === "string" ? all.overlay_text : OVERLAY_TEXT_DEFAULT;
  caption.setAttribute("aria-label", t("Надпись на оверлее"));
  const paintThumb = (pick = strictness) => {
    dimValue.textContent = `${slider.value}%`;
    thumb.paint({ dim: Number(slider.value), showTimer: on(all.overlay_show_timer), caption: caption.value, strictness: pick });
  };
  const strict = choices([
    { id: "soft", label: t("Мягкая"), note: t("Оверлей закрывается сразу. Попытка всё равно попадёт в итоги.") },
    { id: "normal", label: t("Обычная"), note: t("Кнопка «Вернуться к работе» оживает через десять секунд.") },
    { id: "hard", label: t("Жёсткая"), note: t("До конца отрезка оверлей не закрыть. В перерыве можно открыть за жетон.") },
  ], strictness, async (id) => {
    paintThumb(id);
    const ok = await setting("overlay_strictness", id);
    if (ok) strictness = id;
    paintThumb();
    return ok;
  }, "strictness");
  const preview = el("div", "overlay-preview-block");
  const previewText = el("div", "overlay-preview-text",
    `<b>${esc(t("Как это выглядит"))}</b><span>${esc(t("Окно во весь экран, поверх всего, без рамки. Превью меняется вместе с настройками ниже."))}</span>`);
  previewText.append(button(t("Показать оверлей"), {
    glyph: "maximize",
    onClick: () => showOverlayPreview({
      overlay_strictness: strict.querySelector(".choice.on")?.dataset.id ?? strictness,
      overlay_dim: slider.value,
      overlay_show_timer: showTimer.isOn() ? "on" : "off",
      overlay_text: caption.value,
    }, SAMPLE_SITE),
  }));
  preview.append(thumb, previewText);

  const graceLabel = t("Задержка перед оверлеем, с");
  const grace = keepNumber(numberField(enforcement.grace_secs, 0, 30), graceLabel, (n) => sendEnforcement({ grace: n }));
  slider.addEventListener("input", () => paintThumb());
  slider.addEventListener("change", () => setting("overlay_dim", slider.value));
  const showTimer = savedToggle(on(all.overlay_show_timer), t("Таймер на оверлее"), async (state) => {
    thumb.paint({ dim: Number(slider.value), showTimer: state, caption: caption.value, strictness });
    const ok = await switchSetting("overlay_show_timer")(state);
    paintThumb();
    return ok;
  });
  caption.addEventListener("input", () => paintThumb());
  caption.addEventListener("change", () => setting("overlay_text", caption.value));
  const policy = choices([
    { id: "skip", label: t("Пропускать") },
    { id: "block", label: t("Считать нарушением") },
  ], enforcement.unknown_url_policy === "block" ? "block" : "skip", (id) => sendEnforcement({ policy: id }), "two-way");
  const dimRow = el("div", "dim-row");
  dimRow.append(slider, dimValue);
  paintThumb();

  body.append(
    group(t("Строгость"), t("Оверлей появляется поверх экрана, когда нарушение длится дольше задержки."), strict),
    preview,
    group(t("Оверлей"), null,
      row(t("Задержка перед оверлеем"), t("Столько секунд нарушение может длиться без оверлея"), stepper(graceLabel, grace, t("с"))),
      row(t("Затемнение экрана"), null, dimRow, "wide"),
      row(t("Таймер на оверлее"), t("Сколько осталось до конца отрезка"), showTimer),
      row(t("Надпись на оверлее"), null, caption, "wide"),
      row(t("Если адрес сайта не прочитался"), t("Пропускать — меньше ложных срабатываний. Считать нарушением — строже."), policy)),
    allowlist(root));
  summaries.blocking = () => ({
    soft: t("Мягкая строгость"), normal: t("Обычная строгость"), hard: t("Жёсткая строгость"),
  })[["soft", "hard"].includes(all.overlay_strictness) ? all.overlay_strictness : "normal"];
  return body;
}

// ---- Breathing ----
function breathSection(kit) {
  const { all, setting, switchSetting, summaries } = kit;
  const body = el("div", "settings-body");
  const offer = savedToggle(on(all.meditation_offer), t("Карточки дыхания"), switchSetting("meditation_offer"));
  const current = FAVORITE_OPTIONS.some((o) => o.id === all.meditation_favorite) ? all.meditation_favorite : "auto";
  const favorite = choices(FAVORITE_OPTIONS.map((o) => ({ ...o, visual: el("span", "choice-icon", icon(PRACTICE_ICONS[o.id], 20)) })),
    current, (id) => setting("meditation_favorite", id), "practices");
  body.append(group(null, null,
    row(t("Карточки дыхания"), t("В перерыве, когда таймер стоит, и после нарушения в фокусе"), offer),
    row(t("Практика по умолчанию"), t("Её предложат карточки и листок у «Начать»."), null),
    favorite,
    row(t("Звук фаз дыхания"), t("Мягкие тоны на смене фаз, чаша в начале и в конце"),
      savedToggle(on(all.meditation_sound), t("Звук фаз дыхания"), switchSetting("meditation_sound"))),
    row(t("Голос в практике"), t("Подсказки читает голос системы, если он есть для языка интерфейса"),
      savedToggle(all.meditation_voice === "on", t("Голос в практике"), switchSetting("meditation_voice")))));
  summaries.breath = () => (on(all.meditation_offer) ? t("Карточки в перерывах") : t("Карточки выключены"));
  return body;
}

// ---- Appearance and language ----
function appearanceSection(kit) {
  const { setting, summaries, paintSummaries } = kit;
  const body = el("div", "settings-body");
  const THEMES = [
    { id: "system", label: t("Как в системе") }, { id: "day", label: t("День") }, { id: "night", label: t("Ночь") },
  ];
  const LANGS = [{ id: "ru", label: "Русский" }, { id: "en", label: "English" }];
  const themes = choices(THEMES.map((o) => ({ ...o, visual: themePreview(o.id) })), theme(), (id) => {
    setTheme(id);
    paintSummaries();
    return true;
  }, "themes");
  let language = lang();
  // The pick keeps what was chosen even when the core refuses it.
  const languages = choices(LANGS, language, async (id) => {
    language = id;
    // The core answers a new language with a reload of every window: this history entry tells
    // the page that comes back which section the user was in.
    keepSection("appearance");
    if (!(await setting("language", id))) keepSection(null);
    return true;
  }, "two-way languages");
  body.append(group(t("Тема"), null, themes),
    group(null, null, row(t("Язык"), t("На нём же говорят трей, уведомления и ошибки"), languages)),
    readabilitySettings());
  summaries.appearance = () => [THEMES.find((o) => o.id === theme())?.label, LANGS.find((o) => o.id === language)?.label]
    .filter(Boolean).join(", ");
  return body;
}

// ---- Window and start ----
function windowsSection(kit) {
  const { all, enforcement, switchSetting, sendEnforcement, summaries } = kit;
  const body = el("div", "settings-body");
  const autostartSwitch = savedToggle(!!enforcement.autostart, t("Запускать вместе с системой"), (state) => sendEnforcement({ autostart: state }));
  const onClose = savedToggle(all.mini_on_close === "on", t("При закрытии окна"), switchSetting("mini_on_close"));
  const onLeave = savedToggle(on(all.mini_on_leave), t("При уходе в другое приложение"), switchSetting("mini_on_leave"));
  const tray = el("p", "settings-closing", `${icon("tray", 18)}<span>${esc(t("После закрытия окна таймер продолжает работать в трее"))}</span>`);
  body.append(
    group(null, null, row(t("Запускать вместе с системой"), t("Лурвен запустится сам после входа в систему"), autostartSwitch)),
    group(t("Мини-таймер"), t("Плашка с часами поверх всех окон."), miniTimerScene(),
      row(t("При закрытии окна"), t("Вместо окна остаётся плашка с часами"), onClose),
      row(t("При уходе в другое приложение"), t("Пока идёт сессия, окно сворачивается в плашку. Вернулись — плашка прячется."), onLeave)),
    tray);
  summaries.windows = () => {
    const parts = [];
    if (enforcement.autostart) parts.push(t("Автозапуск"));
    if (all.mini_on_close === "on" || on(all.mini_on_leave)) parts.push(t("мини-таймер"));
    if (!parts.length) return t("Без мини-таймера");
    const text = parts.join(", ");
    return text.charAt(0).toUpperCase() + text.slice(1);
  };
  return { body, autostartSwitch };
}

// The program's version and its update, with the about section's summary, which names them.
function versionBlock(kit) {
  const { root, paintSummaries } = kit;
  let update = null;
  let running = false;
  const block = el("div", "version-block");
  const mark = el("span", "version-mark", brandMark(40));
  const name = el("b", "version-name");
  name.textContent = t("Лурвен");
  const noteLine = el("p", "version-note");
  const check = el("span", "version-check", icon("check-circle", 16));
  const note = el("span", "version-note-text");
  noteLine.append(check, note);
  const barNode = el("span", "bar version-bar");
  const fill = el("span", "");
  barNode.append(fill);
  barNode.hidden = true;
  const action = button(t("Проверить обновления"), { kind: "secondary" });
  action.classList.add("version-action");
  const texts = el("div", "version-texts");
  texts.append(name, noteLine, barNode);
  block.append(mark, texts, action);

  const foundVersion = () => update?.found?.version ?? null;
  const paintUpdate = () => {
    const found = foundVersion();
    const busy = running || !!update?.busy;
    const label = action.querySelector("span");
    check.hidden = true;
    action.disabled = busy;
    if (busy) {
      barNode.hidden = false;
      note.textContent = t("Ставлю {what}…", { what: found ?? t("обновление") });
      return;
    }
    if (found && update?.ready === found) {
      label.textContent = t("Установить");
      note.textContent = t("Версия {version} скачана", { version: found });
    } else if (found) {
      label.textContent = t("Обновить");
      const notes = update.found.notes ? ` — ${update.found.notes}` : "";
      note.textContent = t("Доступна {version}", { version: found }) + notes;
    } else {
      label.textContent = t("Проверить обновления");
      // "The latest" only when the last check reached the server.
      const version = update?.current ?? "";
      const reached = update?.reached;
      note.textContent = reached === true ? t("Версия {version} — последняя", { version })
        : reached === false ? t("Версия {version} · проверить обновления не удалось", { version })
          : t("Версия {version}", { version });
      check.hidden = reached !== true;
    }
  };
  const askStatus = async () => {
    try {
      const next = await invoke("update_status");
      if (next && !unmounted(root)) update = next;
    } catch {
      // The last status stays.
    }
    if (!unmounted(root)) {
      paintUpdate();
      paintSummaries();
    }
  };
  const fail = (text) => {
    running = false;
    paintUpdate();
    action.disabled = false;
    barNode.hidden = true;
    note.textContent = text;
    check.hidden = true;
  };
  action.addEventListener("click", async () => {
    const found = foundVersion();
    try {
      if (found && update?.ready === found) {
        await invoke("update_open_downloads");
      } else if (found) {
        running = true;
        fill.style.width = "0%";
        paintUpdate();
        await invoke("update_install");
      } else {
        action.disabled = true;
        check.hidden = true;
        note.textContent = t("проверяю…");
        const next = await invoke("update_check");
        if (next) update = next;
        paintUpdate();
        paintSummaries();
        if (!foundVersion()) showToast(t("Обновлений нет"), "good");
      }
    } catch (failure) {
      fail(message(failure));
    }
  });
  const subscriptions = [
    listen("update:checked", askStatus), listen("update:started", askStatus),
    listen("update:finished", () => { running = false; barNode.hidden = true; askStatus(); }),
    listen("update:progress", (p) => {
      const total = Number(p?.total) || 0;
      const pct = total > 0 ? Math.round((Number(p?.downloaded) || 0) * 100 / total) : 100;
      barNode.hidden = false;
      fill.style.width = `${Math.min(100, Math.max(0, pct))}%`;
      action.disabled = true;
    }),
    listen("update:failed", async (p) => {
      await askStatus();
      fail(String(p?.reason ?? ""));
    }),
  ];
  onUnmount(root, () => {
    for (const s of subscriptions) s.then((off) => off()).catch(() => {});
  });
  for (const s of subscriptions) s.catch((e) => console.error("событие обновления:", e));
  paintUpdate();
  askStatus();
  const summary = () => {
    if (foundVersion()) return t("Доступна {version}", { version: foundVersion() });
    return update?.current ? t("Версия {version}", { version: update.current }) : "";
  };
  return { block, summary };
}

// ---- About ----
function aboutSection(kit) {
  const { all, save, summaries } = kit;
  const body = el("div", "settings-body");
  const { block, summary } = versionBlock(kit);

  const fold = el("details", "whats-new");
  if (all.update_target && all.update_target === all.last_run_version && all.update_notes) {
    fold.open = true;
    const sum = el("summary", "");
    sum.textContent = t("Что нового в установленной версии");
    const text = el("p", "");
    text.textContent = all.update_notes;
    fold.append(sum, text);
  } else {
    fold.hidden = true;
  }

  const exported = Date.parse(all.db_exported_at ?? "");
  let backup;
  if (Number.isFinite(exported)) {
    backup = t("Последняя копия на устройстве: {date}", { date: whenLabel(all.db_exported_at) });
    if (Date.now() - exported >= MONTH_MS) backup += ` · ${t("Копии базы не было месяц")}`;
  } else {
    backup = t("Резервные копии и восстановление доступны в профиле");
  }
  const recompute = button(t("Пересчитать"), {
    onClick: async () => {
      let done = "";
      await save(() => invoke("stats_recompute_all"), (days) => {
        done = Number(days) === 0 ? t("дней с данными пока нет") : t("пересчитано дней: {days}", { days });
        return done;
      });
      if (done) showToast(done, "good");
    },
  });
  body.append(block, fold,
    group(t("Данные и связь"), null,
      row(t("Резервные копии"), backup, button(t("Открыть профиль"), { onClick: () => navigate("profile") })),
      row(t("Обратная связь"), t("Ошибка или идея, можно со скриншотом"), button(t("Написать"), { onClick: () => openFeedback() }))),
    group(t("Обслуживание"), null,
      row(t("Пересчитать статистику"), t("Заново посчитает качество каждого дня по всей истории"), recompute)));
  summaries.about = summary;
  return body;
}

// ---- Menu, picker and sheet ----
function settingsLayout(menuEntries, bodies) {
  const layout = el("div", "settings-layout");
  const menu = el("nav", "settings-menu");
  menu.setAttribute("aria-label", t("Настройки"));
  const picker = el("select", "input settings-picker");
  picker.setAttribute("aria-label", t("Раздел настроек"));
  let lastGroup = null;
  for (const s of SECTIONS) {
    if (s.group !== lastGroup) {
      lastGroup = s.group;
      const h = el("p", "settings-menu-group");
      h.textContent = WORDS[s.group];
      menu.append(h);
    }
    const entry = el("button", "settings-entry");
    entry.type = "button";
    entry.dataset.section = s.id;
    const text = el("span", "settings-entry-text");
    const title = el("b", "");
    title.textContent = WORDS[s.title];
    const summary = el("span", "settings-entry-summary");
    text.append(title, summary);
    entry.append(sectionTile(s, 30), text);
    entry.addEventListener("click", () => select(s.id));
    menu.append(entry);
    menuEntries.set(s.id, { entry, summary });
    const o = document.createElement("option");
    o.value = s.id;
    o.textContent = WORDS[s.title];
    picker.append(o);
  }
  picker.addEventListener("change", () => select(picker.value));
  const sheet = el("section", "settings-sheet");
  const sheetHead = el("div", "sheet-head");
  const sheetBody = el("div", "sheet-body");
  sheet.append(sheetHead, sheetBody);
  const column = el("div", "settings-column");
  column.append(picker, sheet);
  layout.append(menu, column);

  function select(id) {
    const s = SECTIONS.find((x) => x.id === id) ?? SECTIONS[0];
    for (const [key, { entry }] of menuEntries) {
      const current = key === s.id;
      entry.classList.toggle("current", current);
      if (current) entry.setAttribute("aria-current", "true");
      else entry.removeAttribute("aria-current");
    }
    picker.value = s.id;
    sheet.dataset.section = s.id;
    const headText = el("div", "sheet-titles", `<h3>${esc(WORDS[s.title])}</h3><p>${esc(WORDS[s.hint])}</p>`);
    sheetHead.replaceChildren(sectionTile(s, 40), headText);
    sheetBody.replaceChildren(bodies[s.id]);
    document.getElementById("view")?.scrollTo?.(0, 0);
    window.scrollTo(0, 0);
  }
  return { layout, select };
}

// The section to come back to after a reload, kept in this history entry's state (never in
// storage: a later visit to the settings starts at the timer again).
const SECTION_STATE = "settingsSection";

function keptSection() {
  const state = history.state;
  return state && typeof state === "object" ? state[SECTION_STATE] ?? null : null;
}

function keepSection(id) {
  const state = history.state && typeof history.state === "object" ? { ...history.state } : {};
  if (id) state[SECTION_STATE] = id;
  else delete state[SECTION_STATE];
  try {
    history.replaceState(Object.keys(state).length ? state : null, "");
  } catch {
    // Only a convenience.
  }
}

// A removal is one click, and the next row's × comes under the pointer: the toast can take it back.
function undoRemoval(r, name, scope, { showError, load }) {
  const toast = showToast(t("{name} убрано из списка", { name }), "info", "allow-removed");
  const back = el("button", "btn ghost toast-action", esc(t("Вернуть")));
  back.type = "button";
  back.addEventListener("click", async () => {
    try {
      await invoke("rules_add", { kind: r.kind, pattern: r.pattern, scope });
      showError("");
    } catch (failure) {
      showError(message(failure));
    }
    load();
  }, { once: true });
  toast.append(" ", back);
}

// One rule of the allowlist: its mark, its name, and a remove button for the user's own.
// The scope is read when the button is pressed: the list may have been switched since.
function allowRule(r, { fresh, icons, scopeNow, showError, load }) {
  const item = el("li", r.id === fresh ? "allow-rule fresh" : "allow-rule");
  item.dataset.id = String(r.id);
  // The core keys its icons by the stored pattern (a path, capitals kept).
  const picture = r.kind === "site" ? siteMark(r.shown, 32) : (appIcon(icons[r.pattern], 32) || appMark(r.pattern, 32));
  const markNode = el("span", "allow-mark", picture);
  const text = el("span", "allow-text");
  // A program goes by its file's name; its pattern is the note only where it says more
  // (a path), so a bare name is not shown twice.
  const name = r.kind === "site" ? r.shown ?? r.pattern : shortTarget(r.shown ?? r.pattern) || r.pattern;
  const title = el("b", "");
  title.textContent = name;
  const sub = el("span", "allow-sub");
  sub.textContent = r.is_builtin ? t("Системное правило") : r.kind === "site" || name === r.pattern ? t("Своё правило") : r.pattern;
  text.append(title, sub);
  item.append(markNode, text);
  if (!r.is_builtin) {
    const remove = button("", { glyph: "close", kind: "ghost", title: t("Убрать {name}", { name: r.shown ?? r.pattern }) });
    remove.classList.add("allow-remove");
    remove.addEventListener("click", async () => {
      const scope = scopeNow();
      try {
        await invoke("rules_remove", { id: r.id, scope });
        showError("");
        undoRemoval(r, name, scope, { showError, load });
      } catch (failure) {
        showError(message(failure));
      }
      load();
    });
    item.append(remove);
  }
  return item;
}

// The allowed programs and sites of one scope, by kind, with their marks and an input to add.
function allowlist(root) {
  let scope = "focus";
  let kind = "app";
  let rules = [];
  let icons = {};
  let ticket = 0;
  const node = group(t("Разрешённые программы и сайты"), null);
  node.classList.add("allowlist");
  const scopes = segmented([
    { id: "focus", label: t("Во время фокуса") }, { id: "break", label: t("В перерыве и отдыхе") },
  ], scope, (id) => { scope = id; load(); });
  scopes.classList.add("allow-scopes");
  const kinds = el("div", "allow-kinds");
  kinds.setAttribute("role", "group");
  const kindButton = (id, label) => {
    const b = el("button", "allow-kind", `<span>${esc(label)}</span><i></i>`);
    b.type = "button";
    b.dataset.kind = id;
    b.addEventListener("click", () => { kind = id; paint(); });
    return b;
  };
  const apps = kindButton("app", t("Программы"));
  const sites = kindButton("site", t("Сайты"));
  kinds.append(apps, sites);
  const note = el("p", "allow-note");
  const warning = el("p", "allow-warning");
  const list = el("ul", "allow-list");
  const input = el("input", "input allow-input");
  input.type = "text";
  const add = button(t("Добавить"), { glyph: "plus", kind: "primary" });
  const form = el("div", "allow-add");
  form.append(fieldBlock(input, "allow-input-box"), add);
  const error = el("p", "error allow-error");
  error.hidden = true;
  const added = el("p", "allow-added");
  added.setAttribute("role", "status");
  node.append(scopes, kinds, note, warning, list, form, added, error);
  let fresh = null;

  const showError = (text) => {
    error.textContent = text;
    error.hidden = !text;
  };

  function paint() {
    const of = (k) => rules.filter((r) => r.kind === k);
    apps.querySelector("i").textContent = String(of("app").length);
    sites.querySelector("i").textContent = String(of("site").length);
    for (const b of [apps, sites]) {
      const current = b.dataset.kind === kind;
      b.classList.toggle("on", current);
      b.setAttribute("aria-pressed", current ? "true" : "false");
    }
    note.textContent = scope === "focus"
      ? t("Во время фокуса открыты только они и системный минимум.")
      : t("Отдельный список для перерыва и отдыха: рабочий здесь не действует.");
    const own = rules.some((r) => !r.is_builtin);
    warning.hidden = own;
    warning.textContent = scope === "focus"
      ? t("Своих правил нет: во время фокуса будет блокироваться всё, кроме системного минимума.")
      : t("По умолчанию перерыв и отдых блокируют всё, кроме системного минимума.");
    const shown = of(kind);
    if (!shown.length) {
      const empty = el("li", "allow-empty");
      empty.textContent = t("В этом списке пока пусто.");
      list.replaceChildren(empty);
    } else {
      list.replaceChildren(...shown.map((r) => allowRule(r, { fresh, icons, scopeNow: () => scope, showError, load })));
    }
    input.placeholder = kind === "app" ? t("Путь к программе, например /usr/bin/code") : `${t("Домен, например ")}${SAMPLE_SITE}`;
    input.setAttribute("aria-label", kind === "app" ? t("Путь к программе") : t("Домен сайта"));
  }

  async function load() {
    ticket += 1;
    const mine = ticket;
    const asked = scope;
    try {
      const answer = await invoke("rules_list", { scope: asked });
      if (mine !== ticket || asked !== scope || unmounted(root)) return;
      rules = Array.isArray(answer) ? answer : [];
      paint();
    } catch (failure) {
      if (mine !== ticket || unmounted(root)) return;
      showError(message(failure));
      return;
    }
    try {
      const answer = await invoke("rules_icons");
      if (mine !== ticket || unmounted(root)) return;
      icons = answer && typeof answer === "object" ? answer : {};
      paint();
    } catch {
      // The monograms stay.
    }
  }

  // The list is long and sorted by name: the added rule is brought into its box, beside the
  // field the person typed in, and marked, instead of landing somewhere out of sight.
  function showAdded(id) {
    const row = list.querySelector(`.allow-rule[data-id="${id}"]`);
    if (!row) return;
    const top = row.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop;
    if (top < list.scrollTop || top + row.offsetHeight > list.scrollTop + list.clientHeight) {
      list.scrollTop = Math.max(0, top - (list.clientHeight - row.offsetHeight) / 2);
    }
    const at = row.getBoundingClientRect();
    if (at.top < 0 || at.bottom > window.innerHeight) row.scrollIntoView({ block: "nearest" });
    const name = row.querySelector(".allow-text b")?.textContent ?? "";
    added.textContent = t("Добавлено: {name}", { name });
  }

  const addRule = async () => {
    const pattern = input.value.trim();
    if (!pattern) return;
    let id = null;
    added.textContent = "";
    try {
      id = await invoke("rules_add", { kind, pattern, scope });
      // Letters typed while the rule was being added stay in the field.
      if (input.value.trim() === pattern) input.value = "";
      showError("");
    } catch (failure) {
      showError(message(failure));
    }
    fresh = id;
    await load();
    if (id !== null && !unmounted(root)) showAdded(id);
  };
  add.addEventListener("click", afterTyping(add, [input], addRule));
  input.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      addRule();
    }
  });
  paint();
  load();
  return node;
}

export default { title: t("Настройки"), icon: "sliders", mount };
