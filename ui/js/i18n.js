// Interface language: Russian phrases in the code, English from the dictionary when chosen.
import { invoke } from "./api.js";

let lang = "ru";
let dict = { phrases: {}, plurals: {} };

export async function loadLang() {
  let code = "ru";
  try {
    const settings = await invoke("settings_get_all");
    if (settings && settings.language === "en") code = "en";
  } catch {
    // No core: the page stays Russian.
  }
  if (code === "en") {
    try {
      dict = (await import("./i18n/en.js")).default;
    } catch (e) {
      console.error("словарь не загружен:", e);
    }
  }
  setLang(code);
}

export function setLang(code) {
  lang = code === "en" ? "en" : "ru";
  document.documentElement.lang = lang;
}

export function currentLang() { return lang; }

// One pass over the phrase: a filled-in value is never scanned again for placeholders.
export function t(text, args) {
  const phrase = lang === "en" ? (dict.phrases[text] ?? text) : text;
  if (!args) return phrase;
  return phrase.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name) =>
    Object.prototype.hasOwnProperty.call(args, name) ? String(args[name]) : whole);
}

export function plural(n, one, few, many) {
  if (lang === "en") {
    const forms = dict.plurals[one];
    if (forms) return n === 1 ? forms[0] : forms[1];
    return n === 1 ? one : many;
  }
  const a = Math.abs(Math.trunc(Number(n) || 0));
  const d = a % 10, h = a % 100;
  if (d === 1 && h !== 11) return one;
  if (d >= 2 && d <= 4 && (h < 12 || h > 14)) return few;
  return many;
}

export function locale() {
  return lang === "en" ? "en-GB" : "ru-RU";
}
