// Interface language: the pages are written in Russian; English comes from the dictionary, which is
// fetched only when English is chosen.
import { send } from "./bridge.js";

let current = "ru";
let dict = { phrases: {}, plurals: {} };
let loaded = false;

const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

// Asks the core once, unless the settings are given; without an answer the pages stay Russian.
export async function loadLang(known = null) {
  let code = "ru";
  try {
    const settings = known && typeof known === "object" ? known : await send("settings_get_all");
    if (settings && settings.language === "en") code = "en";
  } catch {
    // No core: Russian.
  }
  await setLang(code);
}

export async function setLang(code) {
  const english = code === "en";
  if (english && !loaded) {
    try {
      const table = (await import("./i18n/en.js")).default ?? {};
      dict = { phrases: table.phrases ?? {}, plurals: table.plurals ?? {} };
      loaded = true;
    } catch (e) {
      // Every phrase then shows in Russian, which beats an empty place.
      console.error("словарь не загружен:", e);
    }
  }
  current = english ? "en" : "ru";
  // Written only on a change: the pages start in Russian, and a window's attributes stay still.
  if (document.documentElement.lang !== current) document.documentElement.lang = current;
}

export function lang() { return current; }

export function locale() {
  return current === "en" ? "en-GB" : "ru-RU";
}

// One left-to-right pass, as the core fills its messages: at each "{" the name runs to the next "}";
// a name that args holds is replaced, anything else keeps its "{" and the scan goes on right after
// it. Inserted values are never scanned again, so a value like "{seconds}" stays as it is.
export function t(text, args) {
  const phrase = current === "en" && own(dict.phrases, text) ? dict.phrases[text] : text;
  if (!args) return phrase;
  let out = "";
  let at = 0;
  for (;;) {
    const open = phrase.indexOf("{", at);
    if (open < 0) break;
    const close = phrase.indexOf("}", open + 1);
    if (close < 0) break;
    const name = phrase.slice(open + 1, close);
    if (own(args, name)) {
      out += phrase.slice(at, open) + String(args[name]);
      at = close + 1;
    } else {
      out += phrase.slice(at, open + 1);
      at = open + 1;
    }
  }
  return out + phrase.slice(at);
}

// Counts are whole and taken without sign, so "−1" reads like "1".
function count(n) {
  return Math.abs(Math.trunc(Number(n) || 0));
}

// Russian forms come from the caller; English ones from the dictionary by the Russian one form.
export function plural(n, one, few, many) {
  const k = count(n);
  if (current === "en") {
    if (own(dict.plurals, one)) return dict.plurals[one][k === 1 ? 0 : 1];
    return k === 1 ? one : many;
  }
  const d = k % 10, h = k % 100;
  if (d === 1 && h !== 11) return one;
  if (d >= 2 && d <= 4 && (h < 12 || h > 14)) return few;
  return many;
}
