// Finds the phrases the page code hands to the language layer, reads the English dictionary as the
// strict JSON it must be, and loads the page modules into Node.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { UI_ROOT } from "./server.mjs";

export const DICTIONARY = path.join(UI_ROOT, "js", "core", "i18n", "en.js");

const ESCAPES = { n: "\n", t: "\t", r: "\r", b: "\b", f: "\f", v: "\v", 0: "\0" };

function unescape(body) {
  return body.replace(/\\(u\{[0-9A-Fa-f]+\}|u[0-9A-Fa-f]{4}|x[0-9A-Fa-f]{2}|\r\n|[\s\S])/g, (_, e) => {
    if ((e[0] === "u" || e[0] === "x") && e.length > 1) return String.fromCodePoint(parseInt(e.replace(/[ux{}]/g, ""), 16));
    if (e === "\n" || e === "\r\n") return "";
    return ESCAPES[e] ?? e;
  });
}

// The literal opening at `at` (a quote or a backtick): its end and its text, or null when it is not
// closed. A template with a substitution has no fixed text.
function readLiteral(src, at) {
  const quote = src[at];
  let i = at + 1;
  while (i < src.length && src[i] !== quote) i += src[i] === "\\" ? 2 : 1;
  if (i >= src.length) return null;
  const body = src.slice(at + 1, i);
  const dynamic = quote === "`" && /(^|[^\\])\$\{/.test(body);
  return { end: i + 1, text: dynamic ? null : unescape(body) };
}

const skipSpace = (src, i) => { while (/\s/.test(src[i] ?? "")) i += 1; return i; };

// Skips one call argument (nested brackets and literals included); returns the index of the comma
// or closing parenthesis that ends it.
function skipArgument(src, i) {
  let depth = 0;
  while (i < src.length) {
    const c = src[i];
    if (c === "\"" || c === "'" || c === "`") {
      const lit = readLiteral(src, i);
      if (!lit) return src.length;
      i = lit.end;
      continue;
    }
    if ("([{".includes(c)) depth += 1;
    else if (")]}".includes(c)) {
      if (depth === 0) return i;
      depth -= 1;
    } else if (c === "," && depth === 0) return i;
    i += 1;
  }
  return i;
}

const lineAt = (src, i) => src.slice(0, i).split("\n").length;

// Every t(phrase, ...) and plural(n, one, few, many) of one source: `phrases` and `counted` (the
// one forms) as { text, line }, and `dynamic` for a t() whose template literal has substitutions,
// which no dictionary can hold. Calls with a variable first argument are not phrases of their own.
export function scanSource(src) {
  const found = { phrases: [], counted: [], dynamic: [], forms: [] };
  const call = /(?<![\w$.])(t|plural)\s*\(/g;
  for (let m = call.exec(src); m; m = call.exec(src)) {
    if (/function\s*$/.test(src.slice(Math.max(0, m.index - 20), m.index))) continue;
    let i = skipSpace(src, call.lastIndex);
    if (m[1] === "plural") {
      i = skipArgument(src, i);
      if (src[i] !== ",") continue;
      i = skipSpace(src, i + 1);
      // The other forms are Russian only: the English pair is keyed by the form for one.
      for (let k = i, n = 0; n < 2; n += 1) {
        k = skipArgument(src, k);
        if (src[k] !== ",") break;
        k = skipSpace(src, k + 1);
        const form = "\"'`".includes(src[k] ?? "x") ? readLiteral(src, k) : null;
        if (form?.text) found.forms.push(form.text);
      }
    }
    if (!"\"'`".includes(src[i] ?? "x")) continue;
    const lit = readLiteral(src, i);
    if (!lit) continue;
    const line = lineAt(src, m.index);
    if (lit.text === null) found.dynamic.push({ text: src.slice(i, lit.end), line });
    else (m[1] === "t" ? found.phrases : found.counted).push({ text: lit.text, line });
  }
  return found;
}

function* pageSources(dir = UI_ROOT) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      if (full !== path.dirname(DICTIONARY)) yield* pageSources(full);
    } else if (/\.(m?js|html)$/.test(entry.name)) {
      yield full;
    }
  }
}

// Every phrase and counted word of the pages, each with the file and line that uses it.
export function scanPages() {
  const all = { phrases: [], counted: [], dynamic: [], forms: [] };
  for (const file of pageSources()) {
    const where = path.relative(UI_ROOT, file);
    const found = scanSource(fs.readFileSync(file, "utf8"));
    for (const key of ["phrases", "counted", "dynamic"]) all[key].push(...found[key].map((f) => ({ ...f, file: where })));
    all.forms.push(...found.forms);
  }
  return all;
}

const CYRILLIC = /[\u0400-\u04FF]/;

// Every literal of one source with a Cyrillic letter in it, wherever it stands (a table value
// handed to t() later included), as { text, line }; comments are skipped, and a template's fixed
// stretches between substitutions count as literals of their own.
export function cyrillicLiterals(src) {
  const out = [];
  let i = 0;
  let prev = "";
  const push = (text, at) => { if (CYRILLIC.test(text)) out.push({ text, line: lineAt(src, at) }); };
  while (i < src.length) {
    const c = src[i];
    if (c === "/" && src[i + 1] === "/") { i = src.indexOf("\n", i); if (i < 0) break; continue; }
    if (c === "/" && src[i + 1] === "*") { i = src.indexOf("*/", i + 2); if (i < 0) break; i += 2; continue; }
    if (c === "/" && (prev === "" || "(,=:[!&|?{};+-*%<>~^".includes(prev))) {
      // A regular expression: skipped with its classes.
      let k = i + 1;
      let inClass = false;
      while (k < src.length && src[k] !== "\n") {
        if (src[k] === "\\") k += 1;
        else if (src[k] === "[") inClass = true;
        else if (src[k] === "]") inClass = false;
        else if (src[k] === "/" && !inClass) break;
        k += 1;
      }
      i = k + 1;
      prev = "/";
      continue;
    }
    if (c === "\"" || c === "'") {
      const lit = readLiteral(src, i);
      if (!lit) break;
      push(lit.text, i);
      i = lit.end;
      prev = "a";
      continue;
    }
    if (c === "`") {
      // Fixed stretches of a template; substitutions are read as code by a nested walk.
      let k = i + 1;
      let start = k;
      while (k < src.length && src[k] !== "`") {
        if (src[k] === "\\") { k += 2; continue; }
        if (src[k] === "$" && src[k + 1] === "{") {
          push(unescape(src.slice(start, k)), start);
          let depth = 1;
          let j = k + 2;
          const from = j;
          while (j < src.length && depth > 0) {
            if (src[j] === "{") depth += 1;
            else if (src[j] === "}") depth -= 1;
            else if ("\"'`".includes(src[j])) { const lit = readLiteral(src, j); if (lit) { j = lit.end; continue; } }
            j += 1;
          }
          for (const inner of cyrillicLiterals(src.slice(from, j - 1))) out.push({ ...inner, line: inner.line + lineAt(src, from) - 1 });
          k = j;
          start = k;
          continue;
        }
        k += 1;
      }
      push(unescape(src.slice(start, k)), start);
      i = k + 1;
      prev = "a";
      continue;
    }
    if (!/\s/.test(c)) prev = c;
    i += 1;
  }
  return out;
}

// Every Cyrillic literal of the pages with the file and line that holds it.
export function pageCyrillic() {
  const all = [];
  for (const file of pageSources()) {
    if (!file.endsWith(".js")) continue;
    const where = path.relative(UI_ROOT, file);
    all.push(...cyrillicLiterals(fs.readFileSync(file, "utf8")).map((f) => ({ ...f, file: where })));
  }
  return all;
}

// The dictionary's object as text: everything after the export, without the closing semicolon.
export function dictionaryJson(source = fs.readFileSync(DICTIONARY, "utf8")) {
  const head = /^export default\s*/m.exec(source);
  if (!head) throw new Error("the dictionary has no default export");
  return source.slice(head.index + head[0].length).trim().replace(/;$/, "");
}

// Keys that stand twice in one object: JSON.parse would keep the last one silently.
export function duplicateKeys(json) {
  const token = /"(?:[^"\\]|\\.)*"|[{}[\]:,]/g;
  const stack = [];
  const twice = [];
  let last = null;
  for (let m = token.exec(json); m; m = token.exec(json)) {
    const tok = m[0];
    if (tok === "{") stack.push(new Set());
    else if (tok === "[") stack.push(null);
    else if (tok === "}" || tok === "]") stack.pop();
    else if (tok === ":" && last && last[0] === "\"" && stack.at(-1)) {
      const key = JSON.parse(last);
      if (stack.at(-1).has(key)) twice.push(key);
      stack.at(-1).add(key);
    }
    last = tok;
  }
  return twice;
}

export const placeholders = (text) => [...new Set(text.match(/\{[^{}]*\}/g) ?? [])].sort();

// Node reads the pages' .js files as modules only inside a package that says so: the modules are
// copied into one such package and imported from there.
let copied = null;
export async function importPageModule(relative) {
  if (!copied) {
    copied = fs.mkdtempSync(path.join(os.tmpdir(), "orvane-ui-"));
    fs.cpSync(path.join(UI_ROOT, "js"), path.join(copied, "js"), { recursive: true });
    fs.writeFileSync(path.join(copied, "package.json"), "{\"type\": \"module\"}\n");
    process.once("exit", () => fs.rmSync(copied, { recursive: true, force: true }));
  }
  return import(pathToFileURL(path.join(copied, relative)).href);
}
