// The quiet timer's day summary in the header: the day's focus hours and segments against the
// goal, with the violations and the week's suggested goal in its tooltip.
import { invoke } from "../../core/api.js";
import { t, plural } from "../../core/i18n.js";
import { unmounted } from "../../core/router.js";
import { clockHours } from "../../core/format.js";

export function dayCount(done, goal) {
  return t("{done} из {goal} {word}", { done, goal, word: plural(goal, "отрезка", "отрезков", "отрезков") });
}

export function dayTooltip(today, violations, goal, goalHint) {
  const v = Number(violations) || 0;
  let text = t("{h} фокуса сегодня · {v} {vword}", {
    h: clockHours(today?.focus_secs), v, vword: plural(v, "нарушение", "нарушения", "нарушений"),
  });
  const n = goalHint?.suggested;
  if (goalHint && n !== undefined && n !== null && Number(n) !== Number(goal)) {
    text += t(" · планка по вашей неделе — {n}", { n });
  }
  return text;
}

export function paintDay(q) {
  const { read, dayBtn } = q;
  const done = Number(q.dayFacts?.completed_focus) || 0;
  const goal = read.goal();
  dayBtn.querySelector(".day-hours").textContent = clockHours(q.dayFacts?.focus_secs);
  dayBtn.querySelector(".day-count").textContent = dayCount(done, goal);
  dayBtn.querySelector(".day-short").textContent = `${done}/${goal}`;
  dayBtn.querySelector(".day-bar > span").style.width = `${Math.min(100, (done / Math.max(1, goal)) * 100)}%`;
  dayBtn.title = dayTooltip(q.dayFacts, q.violations, goal, read.goalHint());
}

// `asked`: { facts, teaser } already asked for, as the first read passes them.
export async function reloadDay(q, asked = null) {
  const { root, act } = q;
  const teaserRead = asked?.teaser ?? invoke("fire_teaser");
  teaserRead.catch(() => {});
  try {
    const [today, v] = await (asked?.facts ?? Promise.all([invoke("stats_today"), invoke("stats_violations")]));
    if (unmounted(root)) return;
    q.dayFacts = today;
    q.violations = Number(v?.today) || 0;
    paintDay(q);
  } catch {
    // The last painting stays.
  }
  let teaser = "";
  try {
    const answer = await teaserRead;
    teaser = typeof answer === "string" ? answer : "";
  } catch {
    teaser = "";
  }
  if (!unmounted(root)) act.setTeaser(teaser);
}
