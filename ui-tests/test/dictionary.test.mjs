// The English dictionary: every phrase and counted word the pages use has an entry, and the file is
// the strict JSON the packer and the pages rely on.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  scanSource, scanPages, dictionaryJson, duplicateKeys, placeholders, importPageModule, cyrillicLiterals, pageCyrillic,
} from "../lib/phrases.mjs";

const dictionary = JSON.parse(dictionaryJson());

test("the scanner reads every call form the pages write", () => {
  const src = [
    `el.title = t("Каждый \\"день\\"");`,
    `x(t('один'), t(\`два\`));`,
    `return t(\n    "через строку", { n });`,
    `const w = plural(rows.filter((r) => r.on, "нет").length, "жетон", "жетона", "жетонов");`,
    `plural(n,\n  'отрезок', "отрезка", "отрезков");`,
    `t(\`сейчас \${x}\`);`,
    `sort("не фраза"); a.t("не фраза"); export function t(text, args) {}`,
    `t(label); plural(n, one, few, many);`,
    `t("\\u00ab\\x41\\u{1F600}\\n")`,
  ].join("\n");
  const got = scanSource(src);
  assert.deepEqual(got.phrases, [
    { text: "Каждый \"день\"", line: 1 }, { text: "один", line: 2 }, { text: "два", line: 2 },
    { text: "через строку", line: 3 }, { text: "«A😀\n", line: 11 },
  ]);
  assert.deepEqual(got.counted, [{ text: "жетон", line: 5 }, { text: "отрезок", line: 6 }]);
  assert.deepEqual(got.dynamic, [{ text: "`сейчас ${x}`", line: 8 }]);
});

test("every phrase and counted word of the pages has an English entry", () => {
  const found = scanPages();
  // A scanner that finds nothing would pass any dictionary.
  assert.ok(found.phrases.some((p) => p.file === "js/shell/boot.js" && p.text === "Лурвен"), "the boot's title is found");
  assert.ok(found.counted.some((p) => p.file === "js/core/format.js" && p.text === "жетон"), "the token word is found");
  const where = (list) => list.map((p) => `${p.file}:${p.line} ${p.text}`);
  assert.deepEqual(where(found.dynamic), [], "phrases put together at run time cannot be translated");
  assert.deepEqual(where(found.phrases.filter((p) => !Object.hasOwn(dictionary.phrases, p.text))), [],
    "phrases without an English entry");
  assert.deepEqual(where(found.counted.filter((p) => !Object.hasOwn(dictionary.plurals, p.text))), [],
    "counted words without English forms");
});

test("the dictionary is strict JSON with consistent entries", async () => {
  const json = dictionaryJson();
  assert.deepEqual(Object.keys(dictionary), ["phrases", "plurals"]);
  assert.deepEqual(duplicateKeys(json), [], "a phrase written twice keeps only its last English text");
  // What the pages import is exactly what the JSON says.
  assert.deepEqual((await importPageModule("js/core/i18n/en.js")).default, dictionary);
  for (const [ru, en] of Object.entries(dictionary.phrases)) {
    assert.equal(typeof en, "string", ru);
    assert.ok(en.trim() !== "", `${ru}: empty English`);
    assert.deepEqual(placeholders(en), placeholders(ru), `${ru}: placeholders differ`);
  }
  for (const [ru, forms] of Object.entries(dictionary.plurals)) {
    assert.ok(Array.isArray(forms) && forms.length === 2 && forms.every((f) => typeof f === "string" && f !== ""),
      `${ru}: two English forms`);
  }
});

test("duplicate keys are told apart per object", () => {
  assert.deepEqual(duplicateKeys('{"a": {"x": 1, "y": ["x", "x"]}, "b": {"x": 2}, "a": 3}'), ["a"]);
  assert.deepEqual(duplicateKeys('{"p": {"\\"q": "a", "\\"q": "b"}}'), ["\"q"]);
});

// Russian texts of the pages that are never translated, each with why.
const UNTRANSLATED = new Map([
  // Developer log lines (console only, never on a page).
  ...["команда ", " не выполнена:", "нет строки бренда", "мини-таймер: команда не выполнена", "снимки не добавлены:",
    "словарь не загружен:", "слой закрыт с ошибкой:", "подписка", ": не запущена", "не удалось запустить обмен:",
    "панель разделов не обновлена:", "не удалось обновить экран:", "поляна:", "событие обновления:"].map((x) => [x, "log"]),
  // Names that stay as they are in every language: the sign-in providers, the language's own name.
  ["Яндекс ID", "name"], ["ВКонтакте", "name"], ["Я", "name"], ["Русский", "name"],
  // The search's letter folding and the readability sample glyphs.
  ["ё", "letters"], ["е", "letters"], ["px\">Аа</b><span>", "letters"],
]);

test("the literal walker finds texts wherever they stand: tables, templates, not comments or patterns", () => {
  const src = [
    "// Комментарий",
    "const OPTIONS = [{ label: \"Длинный отдых\", note: 'Отдохнуть' }];",
    "/* Блок */ const re = /[ёе]/g, x = a / b;",
    "el.title = `${t(\"Внутри\")} и снаружи ${n}`;",
  ].join("\n");
  assert.deepEqual(cyrillicLiterals(src).map((p) => [p.text, p.line]),
    [["Длинный отдых", 2], ["Отдохнуть", 2], ["Внутри", 4], [" и снаружи ", 4]]);
});

test("every Russian text of the pages, table values handed to t() included, has its English pair", () => {
  const found = scanPages();
  const forms = new Set(found.forms);
  const all = pageCyrillic();
  assert.ok(all.some((p) => p.file === "js/views/timer/unplanned-menu.js" && p.text === "Отдохнуть без спешки"), "table values are walked");
  const missing = all.filter((p) => !Object.hasOwn(dictionary.phrases, p.text) && !Object.hasOwn(dictionary.plurals, p.text)
    && !forms.has(p.text) && !UNTRANSLATED.has(p.text));
  assert.deepEqual(missing.map((p) => `${p.file}:${p.line} ${p.text}`), [], "Russian texts without an English pair");
});

test("the fixed wordings read as agreed", () => {
  for (const [ru, en] of [
    ["Каждый день", "Every day"],
    ["Купить «{title}» за {price} {word}", "Buy “{title}” for {price} {word}"],
    ["Останется {n} {word}", "{n} {word} will remain"],
  ]) assert.equal(dictionary.phrases[ru], en, ru);
});
