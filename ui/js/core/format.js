// Numbers, durations, dates and moments in the shapes the screens show, and the core's notion of today.
import { invoke } from "./api.js";
import { t, plural, locale } from "./i18n.js";

let zoneSecs = null;
let zoneAsk = null;

const pad2 = (n) => String(n).padStart(2, "0");
const nonNegative = (secs) => Math.max(0, Number(secs) || 0);

// Whole minutes, halves up, before any split into hours (7199 s is 2 h 0 min, never 1 h 60 min).
const roundMinutes = (secs) => Math.floor(nonNegative(secs) / 60 + 0.5);

export function stopwatch(secs = 0) {
  let n = Math.floor(Number(secs));
  if (!Number.isFinite(n) || n < 0) n = 0;
  const tail = `${pad2(Math.floor((n % 3600) / 60))}:${pad2(n % 60)}`;
  return n >= 3600 ? `${Math.floor(n / 3600)}:${tail}` : tail;
}

export function mmss(secs) {
  const n = Math.floor(nonNegative(secs));
  return `${pad2(Math.floor(n / 60))}:${pad2(n % 60)}`;
}

export function hm(secs) {
  const minutes = roundMinutes(secs);
  if (minutes === 0 && Number(secs) > 0) return t("< 1 мин");
  const h = Math.floor(minutes / 60), m = minutes % 60;
  return h > 0 ? t("{h} ч {m} мин", { h, m }) : t("{m} мин", { m });
}

export function clockHours(secs) {
  const minutes = roundMinutes(secs);
  return `${Math.floor(minutes / 60)}:${pad2(minutes % 60)}`;
}

// Tenths of an hour rounded halves up; toFixed would round binary halves down.
export function decimalHours(secs) {
  const tenths = Math.floor((nonNegative(secs) * 10) / 3600 + 0.5);
  const text = `${Math.floor(tenths / 10)}.${tenths % 10}`;
  return locale() === "ru-RU" ? text.replace(".", ",") : text;
}

function takeZone(answer) {
  const n = Number(answer);
  zoneSecs = answer !== null && answer !== "" && Number.isFinite(n) ? n : null;
}

// `known`: an answer of `day_zone` the boot already has, taken instead of asking.
export function loadDayZone(known = undefined) {
  if (!zoneAsk && typeof known === "number") {
    takeZone(known);
    zoneAsk = Promise.resolve();
  }
  if (!zoneAsk) zoneAsk = invoke("day_zone").then(takeZone, () => { zoneAsk = null; });
  return zoneAsk;
}

// Another account may cut days by another zone: the next loadDayZone asks again. The old zone
// stays in force until the new answer arrives.
export function forgetDayZone() {
  zoneAsk = null;
}

export function isoDate(d) {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

export function dayKeyAt(ms) {
  const n = typeof ms === "number" ? ms : Number.NaN;
  if (!Number.isFinite(n)) return "";
  if (zoneSecs === null) return isoDate(new Date(n));
  const d = new Date(n + zoneSecs * 1000);
  if (Number.isNaN(d.getTime())) return "";
  return `${d.getUTCFullYear()}-${pad2(d.getUTCMonth() + 1)}-${pad2(d.getUTCDate())}`;
}

export function todayKey() {
  return dayKeyAt(Date.now());
}

function keyAtNoon(key) {
  const [y, m, d] = String(key).split("-").map(Number);
  return new Date(y, m - 1, d, 12, 0, 0);
}

export function todayDate() {
  return keyAtNoon(todayKey());
}

export function isoLocalMinutes(d) {
  return `${isoDate(d)}T${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

export function humanDate(key, options = { day: "numeric", month: "long" }) {
  const [y, m, d] = String(key).split("-").map(Number);
  return new Date(y, m - 1, d).toLocaleDateString(locale(), options);
}

export function startOfWeek(d) {
  const r = new Date(d.getTime());
  r.setDate(r.getDate() - ((r.getDay() + 6) % 7));
  return r;
}

export function hhmm(ts) {
  const d = new Date(ts);
  return d.toLocaleTimeString(locale(), { hour: "2-digit", minute: "2-digit", hour12: false });
}

export function dueLabel(due) {
  if (!due) return t("без срока");
  const today = todayDate();
  if (due === isoDate(today)) return t("сегодня");
  const tomorrow = new Date(today.getTime());
  tomorrow.setDate(tomorrow.getDate() + 1);
  if (due === isoDate(tomorrow)) return t("завтра");
  const text = humanDate(due, { day: "numeric", month: "short" });
  const year = Number(String(due).slice(0, 4));
  return year !== today.getFullYear() ? `${text} ${year}` : text;
}

export function dueIsPressing(due) {
  return !!due && !(String(due) > todayKey());
}

export function whenLabel(iso) {
  const d = new Date(iso);
  return `${dueLabel(isoDate(d))} ${hhmm(d)}`;
}

// Program paths may be written with either separator.
export function shortTarget(target) {
  const text = String(target ?? "");
  return text.slice(Math.max(text.lastIndexOf("\\"), text.lastIndexOf("/")) + 1);
}

export function initials(name) {
  const words = String(name ?? "").trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "?";
  return words.slice(0, 2).map((w) => [...w][0].toUpperCase()).join("");
}

export function tokenCount(n) {
  return n < 0 ? `\u2212${Math.abs(n)}` : String(n);
}

export function tokenUnit(n) {
  return n < 0 ? t("долг") : plural(n, "жетон", "жетона", "жетонов");
}

export function walletLine(n) {
  const word = plural(Math.abs(n), "жетон", "жетона", "жетонов");
  return n < 0
    ? { count: String(Math.abs(n)), label: t("{word} долга — закроют следующие отрезки", { word }) }
    : { count: String(n), label: t("{word} в кошельке", { word }) };
}
