// The timer section of the settings: the one current mode, its round drawn as a strip, the
// durations, the autostart switches and the custom segment. Every edit is saved at once through
// timer_profiles_action, one after another, each carrying the revision the previous save answered.
import { invoke } from "../../core/api.js";
import { t } from "../../core/i18n.js";
import { customSegment } from "../timer/custom-segment.js";
import { refreshView } from "../../core/router.js";
import { el } from "../../widgets/ui.js";
import { group, row, keepNumber, savedToggle, stepper, numberField, flagInvalid } from "../../widgets/settings-kit.js";
import { cycleCard } from "../../widgets/settings-visuals.js";

const ID = "current-mode";
const copy = (value) => JSON.parse(JSON.stringify(value));

function normalised(profile) {
  const p = copy(profile);
  p.custom_segment = customSegment(p.custom_segment);
  return p;
}

// The mode the timer follows: the chosen profile, else the pending one, else the applied one.
function acceptedOf(context) {
  const snap = context?.snapshot ?? {};
  const chosen = context?.requested?.id ?? snap.pending_profile?.id ?? snap.timer_profile?.id ?? null;
  const items = Array.isArray(context?.items) ? context.items : [];
  const item = chosen !== null ? items.find((p) => p?.id === chosen) : null;
  return normalised(item ?? context.current);
}

function revisionOf(context) {
  const items = Array.isArray(context?.items) ? context.items : [];
  const own = items.find((p) => p?.id === ID);
  return own ? own.revision : null;
}

// The choices of the custom segment's place for a round of n focus segments.
function positions(n) {
  const list = [["rest", t("После отдыха")], ["0", t("Перед первым фокусом")]];
  for (let s = 1; s <= 2 * n - 1; s += 1) {
    list.push([String(s), s % 2 === 1 ? t("После фокуса {n}", { n: (s + 1) / 2 }) : t("После перерыва {n}", { n: s / 2 })]);
  }
  return list;
}

const placeOf = (stage, n) => (stage === null || stage === undefined || stage >= 2 * n ? "rest" : String(stage));

// The four lengths of the round, each saved through `commit`, with their group.
function durationFields(accepted, commit) {
  const minutes = (label, value, min, max, apply) => {
    const field = keepNumber(numberField(value, min, max), label, (n) => commit((p) => apply(p, n)));
    field.setAttribute("aria-label", label);
    return field;
  };
  const d = () => accepted.durations;
  const focus = minutes(t("Фокус, мин"), d().focus_secs / 60, 1, 240, (p, n) => { p.durations.focus_secs = n * 60; });
  const brk = minutes(t("Перерыв, мин"), d().break_short_secs / 60, 1, 240, (p, n) => { p.durations.break_short_secs = n * 60; });
  const rest = minutes(t("Отдых, мин"), d().break_long_secs / 60, 1, 240, (p, n) => { p.durations.break_long_secs = n * 60; });
  const every = minutes(t("Фокусов до отдыха"), d().long_break_every, 1, 12, (p, n) => { p.durations.long_break_every = n; });

  const durations = group(t("Длительность"), t("Изменения начнут действовать со следующего круга."),
    row(t("Фокус"), t("Одна рабочая сессия"), stepper(t("Фокус, мин"), focus, t("мин"))),
    row(t("Перерыв"), t("Между фокусами"), stepper(t("Перерыв, мин"), brk, t("мин"))),
    row(t("Отдых"), t("Длинный перерыв в конце круга"), stepper(t("Отдых, мин"), rest, t("мин"))),
    row(t("Фокусов до отдыха"), t("Сколько фокусов в одном круге"), stepper(t("Фокусов до отдыха"), every)));
  return { focus, brk, rest, every, durations };
}

export async function timerModeEditor(save) {
  let context = await invoke("timer_profiles_action", { action: "list" });
  let accepted = acceptedOf(context);
  let revision = revisionOf(context);
  let queue = Promise.resolve();

  const valueOf = (mode) => ({
    ...mode,
    id: ID,
    name: t("Текущий режим"),
    windows: null,
    revision: revision ?? "",
    deleted: false,
  });

  const reload = async () => {
    try {
      context = await invoke("timer_profiles_action", { action: "list" });
      accepted = acceptedOf(context);
      revision = revisionOf(context);
    } catch {
      // The next edit tries again with what is known.
    }
  };

  const run = async (change) => {
    const edited = copy(accepted);
    change(edited);
    const ok = await save(async () => {
      const saved = await invoke("timer_profiles_action", {
        action: "save", value: valueOf(edited), expected: revision, generation: context.generation, scope: context.scope,
      });
      revision = saved.profile.revision;
      const chosen = await invoke("timer_profiles_action", {
        action: "select", value: saved.profile, expected: saved.profile.revision, generation: context.generation, scope: context.scope,
      });
      accepted = normalised(chosen?.profile ?? saved.profile);
      return chosen;
    });
    if (!ok) await reload();
    paint();
    if (ok) refreshView("timer");
    return ok;
  };

  // Queued behind the previous save, whatever its outcome.
  const commit = (change) => {
    const next = queue.then(() => run(change));
    queue = next.catch(() => false);
    return next;
  };

  const { focus, brk, rest, every, durations } = durationFields(accepted, commit);
  const cycle = cycleCard();

  const autoBreak = savedToggle(accepted.autostart_break, t("Перерыв и отдых начинаются сами"),
    (on) => commit((p) => { p.autostart_break = on; }));
  const autoFocus = savedToggle(accepted.autostart_focus, t("Следующий фокус начинается сам"),
    (on) => commit((p) => { p.autostart_focus = on; }));
  // Like the lengths, a switch turned during a session waits for the next round.
  const autostart = group(t("Автозапуск"), t("Изменения начнут действовать со следующего круга."),
    row(t("Перерыв и отдых"), t("Начинаются сами, когда фокус закончился"), autoBreak),
    row(t("Следующий фокус"), t("Начинается сам после перерыва"), autoFocus));

  const enabled = savedToggle(accepted.custom_segment.enabled, t("Свой отрезок в круге"),
    (on) => commit((p) => { p.custom_segment.enabled = on; }));
  const name = el("input", "input custom-name");
  name.type = "text";
  name.maxLength = 48;
  name.value = accepted.custom_segment.name;
  name.setAttribute("aria-label", t("Название отрезка"));
  name.addEventListener("change", async () => {
    const text = name.value.trim();
    if (text === "") {
      name.value = accepted.custom_segment.name;
      return;
    }
    if (!(await commit((p) => { p.custom_segment.name = text; }))) flagInvalid(name);
  });
  const length = keepNumber(numberField(Math.round(accepted.custom_segment.duration_secs / 60), 1, 240), t("Длительность, мин"),
    (n) => commit((p) => { p.custom_segment.duration_secs = n * 60; }));
  length.setAttribute("aria-label", t("Длительность своего отрезка, мин"));
  const place = el("select", "input custom-place");
  place.setAttribute("aria-label", t("Место в цикле"));
  let builtFor = 0;
  const buildPlaces = (n) => {
    builtFor = n;
    place.replaceChildren(...positions(n).map(([value, label]) => {
      const o = document.createElement("option");
      o.value = value;
      o.textContent = label;
      return o;
    }));
  };
  place.addEventListener("change", () => {
    const value = place.value;
    commit((p) => { p.custom_segment.after_stage = value === "rest" ? null : Number(value); });
  });
  const autoCustom = savedToggle(accepted.custom_segment.autostart, t("Свой отрезок начинается сам"),
    (on) => commit((p) => { p.custom_segment.autostart = on; }));
  const details = el("div", "custom-details");
  details.append(
    row(t("Название"), null, name),
    row(t("Длительность"), null, stepper(t("Длительность своего отрезка, мин"), length, t("мин"))),
    row(t("Место в цикле"), null, place),
    row(t("Начинать сам"), null, autoCustom));
  const custom = group(t("Свой отрезок"), null,
    row(t("Добавить в круг свой отрезок"), t("Отдельное название, время и место в цикле"), enabled), details);

  function paint() {
    const du = accepted.durations;
    const cs = accepted.custom_segment;
    focus.settle(du.focus_secs / 60);
    brk.settle(du.break_short_secs / 60);
    rest.settle(du.break_long_secs / 60);
    every.settle(du.long_break_every);
    length.settle(Math.round(cs.duration_secs / 60));
    autoBreak.set(accepted.autostart_break);
    autoFocus.set(accepted.autostart_focus);
    enabled.set(cs.enabled);
    autoCustom.set(cs.autostart);
    if (document.activeElement !== name) name.value = cs.name;
    const n = du.long_break_every;
    if (n !== builtFor) buildPlaces(n);
    place.value = placeOf(cs.after_stage, n);
    details.hidden = !cs.enabled;
    cycle.paint({ focus: du.focus_secs / 60, break: du.break_short_secs / 60, rest: du.break_long_secs / 60, every: n, custom: cs });
  }
  paint();

  const summary = () => t("Фокус {focus} мин, перерыв {brk}, отдых {rest}", {
    focus: accepted.durations.focus_secs / 60,
    brk: accepted.durations.break_short_secs / 60,
    rest: accepted.durations.break_long_secs / 60,
  });

  return { cycle, durations, autostart, custom, summary };
}
