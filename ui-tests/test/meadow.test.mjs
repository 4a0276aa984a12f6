// The fire, guest marks, the meadow's layout and section, the shop block, the look, theme and
// readability of the window, behind the fake core.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startBrowser, openPage } from "../lib/browser.mjs";

const ROOT = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const SHOTS = process.env.ORVANE_SCREENSHOT_DIR || null;

// The catalogue's codes, tiers and groups, read from the core's table.
const SPECIES = [...fs.readFileSync(path.join(ROOT, "core/gamification/fire_species.cpp"), "utf8")
  .matchAll(/\{"([a-z0-9_]+)", "([^"]*)", "([^"]*)", "([^"]*)", (\d), W::(\w+), G::(\w+),/g)]
  .map((m) => ({ code: m[1], ru: m[2], latin: m[4], tier: Number(m[5]), group: m[7] }));

function entry(s, seen = 0, variants = {}) {
  const keys = ["base", ...Object.keys(variants).filter((k) => k !== "base")];
  return {
    code: s.code, title: s.ru, latin: s.latin, tier: s.tier, group: s.group, when_hint: "как обычно",
    seen, first_seen: seen ? "2026-03-01T09:25:20Z" : null,
    variants: keys.map((k) => ({
      key: k, title: k === "base" ? "обычный" : k, hint: "как обычно", seen: variants[k] ?? 0,
      facts: k === "base" ? ["Первый факт.", "Второй факт."] : ["Один факт."],
    })),
  };
}

const diaryWith = (met) => SPECIES.map((s) => (met[s.code] ? entry(s, met[s.code].seen, met[s.code].variants) : entry(s)))
  .sort((a, b) => a.tier - b.tier);

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

async function page_(handlers = {}, viewport = { width: 1100, height: 800 }) {
  const context = await env.browser.newContext({ viewport });
  const p = await openPage(env, context, { handlers });
  return { context, ...p };
}

const shot = async (page, name, target = page) => {
  const buf = await target.screenshot(SHOTS ? { path: `${SHOTS}/${name}.png` } : {});
  assert.ok(buf.length > 1000, name);
};

test("the fire: the woodpile by chain, setFire without a rebuild, two fires apart", async () => {
  const { context, page, errors } = await page_();
  const got = await page.evaluate(async () => {
    const f = await import("/js/views/meadow/fire.js");
    const box = (logs) => {
      const xs = logs.flatMap((l) => [l.x, l.x + l.w]), ys = logs.flatMap((l) => [l.y, l.y + l.h]);
      return { w: Math.max(...xs) - Math.min(...xs), h: Math.max(...ys) - Math.min(...ys) };
    };
    const root = document.createElement("div");
    root.innerHTML = `<svg><defs>${f.fireDefs("a")}${f.fireDefs("b")}</defs><g>${f.fireMarkup("a", 2)}</g><g>${f.fireMarkup("b", 7)}</g></svg>`;
    document.body.append(root);
    const p1 = f.setFire(root, 9);
    const logsNode = root.querySelector(".fire .logs");
    f.setFire(root, 9);
    return {
      zero: f.fireLogs(0).length,
      one: f.fireLogs(1).map((l) => [Number(l.cy.toFixed(2)), l.a]),
      four: f.fireLogs(4).map((l) => l.a),
      fourRows: [...new Set(f.fireLogs(4).map((l) => l.cy.toFixed(3)))].length,
      hundred: f.fireLogs(100).length,
      biggest: box(f.fireLogs(64)),
      fire: root.dataset.fire,
      growth: p1.growth,
      sameNode: logsNode === root.querySelector(".fire .logs") && logsNode.children.length === 9,
      ids: [...root.querySelectorAll("radialGradient")].map((g) => g.id),
      style: f.fireStyle(4),
    };
  });
  assert.equal(got.zero, 0);
  assert.deepEqual(got.one, [[-1.5, -2]]);
  assert.deepEqual(got.four, [-2, 0, 2, -2]);
  assert.equal(got.fourRows, 2);
  assert.equal(got.hundred, 64);
  assert.ok(got.biggest.w <= 56 && got.biggest.h <= 18, JSON.stringify(got.biggest));
  assert.equal(got.fire, "4");
  assert.equal(got.growth, 1 + Math.log2(6) * 0.02);
  assert.ok(got.sameNode);
  assert.deepEqual(got.ids, ["fire-a", "pool-a", "fire-b", "pool-b"]);
  assert.match(got.style, /^--fire-lift:-?\d+\.\dpx;--fire-growth:1\.000$/);

  for (const chain of [0, 1, 4, 64]) {
    await page.setContent(`<body style="margin:0;background:#f9f4ed"></body>`);
    await page.evaluate(async (c) => {
      const f = await import("/js/views/meadow/fire.js");
      document.body.innerHTML = `<svg width="240" height="200" viewBox="-60 -60 120 70"><defs>${f.fireDefs("s")}</defs>`
        + `<g data-fire="${Math.min(c, 4)}">${f.fireMarkup("s", c)}</g></svg>`;
    }, chain);
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/fire-${chain}.png` });
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test("guest marks: the cleaned file, the badge, the rim factor; every code has its silhouette and back", async () => {
  const { context, page } = await page_();
  const got = await page.evaluate(async () => {
    const g = await import("/js/views/meadow/guests.js");
    const probe = (code, variant, size) => {
      const d = document.createElement("div");
      d.innerHTML = g.guestMark(code, variant, size);
      const mark = d.firstElementChild;
      return {
        cls: mark.className, k: mark.style.getPropertyValue("--k"), badge: !!mark.querySelector(".g-badge"),
        mask: mark.querySelector(".g-sil").getAttribute("style"),
      };
    };
    return [probe("Fox';)x", "base", 40), probe("fox", "winter", 56), probe("fox", "star", 28), probe("fox", "x;y", 80)];
  });
  assert.match(got[0].mask, /url\('img\/guests\/oxx\.svg'\)/);
  assert.equal(got[0].badge, false);
  assert.equal(got[1].k, "1.00");
  assert.equal(got[1].badge, true);
  assert.equal(got[2].k, "0.50");
  assert.match(got[3].cls, /v-base/);

  const dir = path.join(ROOT, "ui/img/guests");
  const files = fs.readdirSync(dir).filter((f) => f.endsWith(".svg")).map((f) => f.slice(0, -4)).sort();
  assert.deepEqual(files, SPECIES.map((s) => s.code).sort());
  const sources = JSON.parse(fs.readFileSync(path.join(dir, "SOURCES.json"), "utf8"));
  assert.deepEqual(Object.keys(sources.images).sort(), files);
  for (const f of files) {
    const svg = fs.readFileSync(path.join(dir, `${f}.svg`), "utf8");
    assert.match(svg, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" viewBox="0 0 100 100">/, f);
    assert.equal(sources.images[f].source, "hand-drawn");
    assert.equal(sources.images[f].license, "проект «Лурвен»");
  }
  await context.close();
});

test("the layout: no overlaps, the fire's box free, the same seed the same places, 210 in a small window", async () => {
  const { context, page } = await page_();
  const got = await page.evaluate(async (species) => {
    const m = await import("/js/views/meadow.js");
    const { meadowOf } = await import("/js/views/meadow/meadows.js");
    const preset = meadowOf("lug");
    const entries = species.map((s) => ({ code: s.code, tier: s.tier, group: s.group }));
    const boxes = (placed, W, H) => placed.map((p) => {
      const x = (p.x / 100) * W, y = (p.y / 100) * H;
      return [x - p.size / 2, y - p.size, x + p.size / 2, y];
    });
    const overlap = (a, b) => a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
    const check = (placed, W, H) => {
      const bs = boxes(placed, W, H);
      const fx = (preset.fire[0] / 1000) * W, fy = (preset.fire[1] / 600) * H;
      const fire = [fx - (W * 62) / 1000, fy - (H * 130) / 600, fx + (W * 62) / 1000, fy + (H * 18) / 600];
      let pairs = 0, onFire = 0;
      for (let i = 0; i < bs.length; i++) {
        if (overlap(bs[i], fire)) onFire++;
        for (let j = i + 1; j < bs.length; j++) if (overlap(bs[i], bs[j])) pairs++;
      }
      return { n: placed.length, pairs, onFire };
    };
    const some = entries.slice(0, 40);
    const a = m.arrangeGuests(some, "seed-1", preset, 1000, 600);
    const b = m.arrangeGuests(some, "seed-1", preset, 1000, 600);
    const c = m.arrangeGuests(some, "seed-2", preset, 1000, 600);
    const all = m.arrangeGuests(entries, "seed-1", preset, 900, 600);
    const small = m.arrangeGuests(entries, "seed-1", preset, 420, 260);
    let thrown = null;
    try { m.arrangeGuests(entries, "seed-1", preset, 30, 20); } catch (e) { thrown = e.message; }
    // A ground guest right in front of the fire steps 16 points aside.
    let moved = null;
    for (let i = 0; i < 5000 && !moved; i++) {
      const e = { code: `g${i}`, tier: 1, group: "mammal" };
      const p = m.place(e, "s", preset);
      const h = m.fnv32(`s:g${i}`);
      const x0 = 6 + ((h % 1000) / 1000) * 88;
      if (Math.abs(p.x - x0) > 1e-9) moved = { from: x0, to: p.x };
    }
    return {
      same: JSON.stringify(a) === JSON.stringify(b), differs: JSON.stringify(a) !== JSON.stringify(c),
      a: check(a, 1000, 600), all: check(all, 900, 600), small: check(small, 420, 260), thrown, moved,
      fnv: m.fnv32("a"),
    };
  }, SPECIES);
  assert.ok(got.same);
  assert.ok(got.differs);
  assert.deepEqual(got.a, { n: 40, pairs: 0, onFire: 0 });
  assert.deepEqual(got.all, { n: 210, pairs: 0, onFire: 0 });
  assert.deepEqual(got.small, { n: 210, pairs: 0, onFire: 0 });
  assert.equal(got.thrown, "Meadow area cannot fit the collection");
  assert.ok(got.moved && Math.abs(Math.abs(got.moved.to - got.moved.from) - 16) < 1e-9, JSON.stringify(got.moved));
  assert.equal(got.fnv, 0xe40c292c);
  await context.close();
});

const MET = {
  hedgehog: { seen: 3, variants: { base: 2, winter: 1 } },
  fox: { seen: 1, variants: { base: 1 } },
  sparrow: { seen: 2, variants: { base: 2 } },
};

function meadowHandlers(diary, journal = []) {
  return {
    fire_diary: diary,
    meadow_seed: "0123456789abcdef0123456789abcdef",
    fire_journal: journal,
    look_state: { meadow: "lug" },
  };
}

async function mountMeadow(page) {
  await page.evaluate(async () => {
    const v = (await import("/js/views/meadow.js")).default;
    v.mount(document.getElementById("view"));
  });
}

test("the meadow: scene, caption, feed, diary, card; empty; night after 21:00; the picture reaches the core", async () => {
  const now = new Date();
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, 18, 40);
  const journal = [
    { code: "hedgehog", title: "Ёж", variant: "winter", variant_title: "зимний", at: yesterday.toISOString(), phase: "break_short", first: false },
    { code: "fox", title: "Лиса", variant: "base", variant_title: "обычный", at: yesterday.toISOString(), phase: "detox", first: true },
  ];
  let exported = null;
  const { context, page, errors } = await page_({
    ...meadowHandlers(diaryWith(MET), journal),
    day_zone: -now.getTimezoneOffset() * 60,
    meadow_export_png: (args) => { exported = args.png; return "/home/u/Картинки/Лурвен/polyana-1.png"; },
  });
  await page.clock.setFixedTime(new Date(now.getFullYear(), now.getMonth(), now.getDate(), 12, 0));
  await mountMeadow(page);
  await page.waitForSelector(".meadow-guest:not([hidden])");
  assert.equal(await page.textContent(".meadow-caption"), "на поляне 3 из 210 видов");
  assert.equal(await page.locator(".meadow-guest").count(), 3);
  assert.equal(await page.getAttribute(".meadow-scene", "class"), "meadow-scene");
  const hedgehog = page.locator('.meadow-guest[data-code="hedgehog"] .guest');
  assert.match(await hedgehog.getAttribute("class"), /v-winter/, "the last met variant");
  const feed = await page.locator(".meadow-feed li").allTextContents();
  assert.match(feed[0], /^Ёж у костра.*вчера, 18:40 · короткий перерыв · зимний/);
  assert.match(feed[1], /^Лиса — первый раз.*детокс/);
  assert.deepEqual(await page.locator(".meadow-foot .tile b").allTextContents(), ["6", "3"]);
  await shot(page, "meadow-day", page.locator(".meadow-scene"));

  // The card: the winter variant first, one fact without "ещё факт"; the base variant has two.
  await page.locator('.meadow-guest[data-code="hedgehog"]').dispatchEvent("click");
  await page.waitForSelector(".species-card");
  assert.equal(await page.locator(".species-card .sc-next").count(), 0);
  await page.click('.species-card [data-variant="base"]');
  assert.equal(await page.locator(".species-card .sc-next").count(), 1);
  assert.equal(await page.locator('.species-card [data-variant]:disabled').count(), 0);
  await page.keyboard.press("Escape");
  assert.equal(await page.locator(".species-card").count(), 0);

  // The picture: 1500 x 900, a PNG data address.
  await page.click(".meadow-picture");
  await page.waitForFunction(() => document.querySelector("#toasts .toast")?.textContent.startsWith("Картинка сохранена"));
  assert.ok(exported?.startsWith("data:image/png;base64,"));
  const size = await page.evaluate(async (url) => {
    const img = new Image();
    img.src = url;
    await img.decode();
    return [img.naturalWidth, img.naturalHeight];
  }, exported);
  assert.deepEqual(size, [1500, 900]);
  assert.equal(await page.isDisabled(".meadow-picture"), false);

  // The diary: 210 cards, the met ones named.
  await page.click(".meadow-tools .segmented button:nth-child(2)");
  assert.equal(await page.locator(".diary-card").count(), 210);
  assert.equal(await page.locator(".diary-card.met").count(), 3);
  assert.equal(await page.isHidden(".meadow-picture"), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the meadow empty, at night, with every species, and a failed export", async () => {
  const now = new Date();
  {
    const { context, page } = await page_({ ...meadowHandlers(diaryWith({})) });
    await page.clock.setFixedTime(new Date(now.getFullYear(), now.getMonth(), now.getDate(), 21, 30));
    await mountMeadow(page);
    await page.waitForSelector(".meadow-scene.bare");
    assert.match(await page.getAttribute(".meadow-scene", "class"), /night/);
    assert.equal(await page.locator(".meadow-zone").count(), 5);
    assert.equal(await page.textContent(".meadow-invite b"), "Костёр разведён, поляна ждёт");
    assert.deepEqual(await page.locator(".meadow-foot .tile b").allTextContents(), ["0", "0"]);
    assert.equal(await page.locator(".meadow-feed").count(), 0);
    await shot(page, "meadow-empty", page.locator(".meadow-scene"));
    await context.close();
  }
  {
    const { context, page } = await page_({ ...meadowHandlers(diaryWith(MET)) });
    await page.clock.setFixedTime(new Date(now.getFullYear(), now.getMonth(), now.getDate(), 22, 0));
    await mountMeadow(page);
    await page.waitForSelector(".meadow-guest:not([hidden])");
    assert.match(await page.getAttribute(".meadow-scene", "class"), /night/);
    await shot(page, "meadow-night", page.locator(".meadow-scene"));
    await context.close();
  }
  {
    const all = Object.fromEntries(SPECIES.map((s) => [s.code, { seen: 1, variants: { base: 1 } }]));
    const { context, page, errors } = await page_({
      ...meadowHandlers(diaryWith(all)), meadow_export_png: () => { throw "картинка поляны: внутри не PNG"; },
    }, { width: 1400, height: 900 });
    await page.clock.setFixedTime(new Date(now.getFullYear(), now.getMonth(), now.getDate(), 10, 0));
    await mountMeadow(page);
    await page.evaluate(() => { document.querySelector(".meadow-scene").style.cssText += ";width:900px;height:600px;aspect-ratio:auto;max-height:none"; });
    await page.waitForFunction(() => document.querySelectorAll(".meadow-guest:not([hidden])").length === 210);
    await shot(page, "meadow-210", page.locator(".meadow-scene"));
    await page.click(".meadow-picture");
    await page.waitForFunction(() => document.querySelector("#toasts .toast")?.textContent === "картинка поляны: внутри не PNG",
      null, { timeout: 60000 });
    assert.equal(await page.isDisabled(".meadow-picture"), false);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test("variants at 16 and 56 pixels", async () => {
  const { context, page } = await page_();
  await page.evaluate(async () => {
    const g = await import("/js/views/meadow/guests.js");
    const variants = Object.keys(g.OVERLAY);
    document.body.style.background = "#f9f4ed";
    document.body.innerHTML = [16, 56].map((size) => `<div style="display:flex;flex-wrap:wrap;gap:12px;padding:12px;color:#3a3128">`
      + variants.map((v) => g.guestMark("fox", v, size) + g.guestMark("mallard", v, size)).join("") + "</div>").join("");
  });
  await page.waitForTimeout(200);
  await shot(page, "guest-variants");
  await context.close();
});

const GOODS = [
  { code: "boost", kind: "consumable", title: "Ускорение", hint: "", price: 3, unlock: null, unlock_hint: null, owned: false, active: false, phases: [], min_level: null, wished: false, retired: false },
  { code: "terra", kind: "palette", title: "Терра", hint: "", price: null, unlock: null, unlock_hint: null, owned: false, active: false,
    phases: [{ phase: "focus", owned: true, active: true }, { phase: "break_short", owned: true, active: false }, { phase: "break_long", owned: true, active: false }], min_level: null, wished: false, retired: false },
  { code: "sea", kind: "palette", title: "Море", hint: "", price: 10, unlock: null, unlock_hint: null, owned: false, active: false,
    phases: [{ phase: "focus", owned: true, active: false }, { phase: "break_short", owned: false, active: false }, { phase: "break_long", owned: false, active: false }], min_level: null, wished: false, retired: false },
  { code: "moss", kind: "palette", title: "Мох", hint: "", price: 10, unlock: null, unlock_hint: null, owned: false, active: false,
    phases: [{ phase: "focus", owned: false, active: false }, { phase: "break_short", owned: true, active: false }, { phase: "break_long", owned: false, active: false }], min_level: null, wished: false, retired: false },
  { code: "dusk", kind: "palette", title: "Сумерки", hint: "", price: 10, unlock: null, unlock_hint: null, owned: false, active: false,
    phases: [{ phase: "focus", owned: true, active: false }, { phase: "break_short", owned: false, active: false }, { phase: "break_long", owned: true, active: false }], min_level: null, wished: false, retired: false },
  { code: "gold", kind: "frame", title: "Золото", hint: "", price: 15, unlock: null, unlock_hint: null, owned: false, active: false, phases: [], min_level: null, wished: true, retired: false },
  { code: "birch", kind: "meadow", title: "Берёзовая роща", hint: "", price: 20, unlock: null, unlock_hint: null, owned: false, active: false, phases: [], min_level: 5, wished: false, retired: false },
  { code: "rank", kind: "unlock", title: "Ранг", hint: "", price: 5, unlock: null, unlock_hint: null, owned: false, active: false, phases: [], min_level: null, wished: false, retired: true },
  { code: "harp", kind: "chime", title: "Арфа", hint: "", price: 8, unlock: null, unlock_hint: null, owned: false, active: false, phases: [], min_level: null, wished: false, retired: false },
  { code: "old_bell", kind: "chime", title: "Старый колокол", hint: "", price: 5, unlock: null, unlock_hint: null, owned: true, active: false, phases: [], min_level: null, wished: false, retired: true },
];

test("the shop: sections, the phase switch, the shelf, a short balance, the wish star", async () => {
  const { context, page, fake, errors } = await page_({ shop_wish: null, shop_pick: null });
  await page.evaluate(async (goods) => {
    const { shopBlock } = await import("/js/views/meadow/shop.js");
    window.__shop = shopBlock;
    window.__goods = goods;
    window.__changes = 0;
    // The notes a chime's play button sends to the speakers.
    window.__played = [];
    globalThis.AudioContext = class {
      currentTime = 0;
      state = "running";
      destination = {};
      createOscillator() {
        const played = [];
        window.__played.push(played);
        return { frequency: { setValueAtTime: (f) => played.push(f), exponentialRampToValueAtTime() {} }, connect() {}, start() {}, stop() {} };
      }
      createGain() {
        return { gain: { setValueAtTime() {}, exponentialRampToValueAtTime() {} }, connect() {} };
      }
    };
    document.getElementById("view").append(shopBlock({
      game: { tokens: 12, level: 3, perks: { mends_per_day: 1 } }, goods, onChange: () => { window.__changes += 1; },
    }));
  }, GOODS);
  assert.deepEqual(await page.locator(".shop-section:not(.empty)").evaluateAll((n) => n.map((x) => x.dataset.kind)),
    ["consumable", "frame", "palette", "meadow", "chime"]);
  assert.equal(await page.locator('.good[data-code="rank"]').count(), 0, "a retired good never bought is hidden");
  assert.equal(await page.textContent('.good[data-code="old_bell"] .good-action'), "Приобретено ранее");
  assert.equal(await page.textContent('.shop-section[data-kind="palette"] .count'), "4 · куплено 2");
  // 15 tokens with 12: disabled, 3 missing.
  const gold = page.locator('.good[data-code="gold"] .good-action');
  assert.equal(await gold.isDisabled(), true);
  assert.equal(await gold.getAttribute("title"), "Не хватает жетонов: 3");
  assert.match(await gold.getAttribute("class"), /short/);
  assert.equal(await page.textContent('.good[data-code="birch"] .good-action'), "с 5 уровня");
  assert.equal(await page.locator('.good[data-code="terra"] .wish').count(), 0, "the free default has no star");
  assert.equal(await page.textContent('.good[data-code="moss"] .good-status'), "есть для: перерыв");
  // Owned here and for rest: still says where else it is owned.
  assert.equal(await page.textContent('.good[data-code="dusk"] .good-status'), "есть для: отдых");

  // Rest's switch: moss bought for the short break shows "выбрать", sea names focus.
  await page.click('.phase-pill[data-phase="break_short"]');
  assert.equal(await page.textContent('.good[data-code="moss"] .good-action'), "выбрать");
  assert.equal(await page.textContent('.good[data-code="sea"] .good-status'), "есть для: фокус");
  await page.click('.good[data-code="moss"] .good-action');
  await fake.waitFor(() => fake.calls.some((c) => c.command === "shop_pick"));
  assert.deepEqual(fake.calls.find((c) => c.command === "shop_pick").args, { code: "moss", phase: "break_short" });

  // The wish star: pressed, a press clears it.
  const star = page.locator('.good[data-code="gold"] .wish');
  assert.equal(await star.getAttribute("aria-pressed"), "true");
  await star.click();
  await fake.waitFor(() => fake.calls.some((c) => c.command === "shop_wish"));
  assert.deepEqual(fake.calls.find((c) => c.command === "shop_wish").args, { code: null });
  await page.waitForFunction(() => window.__changes === 2);

  // A chime's play button sounds the chime the end of a segment would: the sound module's own.
  const { PRESETS } = await import("../../ui/js/core/sound.js");
  for (const [good, chime] of [["harp", "harp"], ["old_bell", "classic"]]) {
    await page.evaluate(() => { window.__played = []; });
    await page.click(`.good[data-code="${good}"] .good-play`);
    assert.deepEqual(await page.evaluate(() => window.__played.flat()), PRESETS[chime].map((note) => note.freq), good);
  }

  // The shelf: only what is owned, no consumables, no wallet.
  await page.evaluate(() => {
    const view = document.getElementById("view");
    view.replaceChildren(window.__shop({ game: { tokens: 12, level: 3 }, goods: window.__goods, shelf: true }));
  });
  assert.equal(await page.locator(".shop-wallet").count(), 0);
  assert.equal(await page.locator('.good[data-code="boost"]').count(), 0);
  await page.evaluate(() => {
    document.getElementById("view").replaceChildren(window.__shop({ game: { tokens: 0, level: 1 }, goods: [], shelf: true }));
  });
  assert.match(await page.textContent(".shop-empty"), /^Пока ничего/);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the look's variables, the dawn sky, a portrait; theme and readability across two windows", async () => {
  const context = await env.browser.newContext();
  const a = await openPage(env, context, {});
  const got = await a.page.evaluate(async () => {
    const { applyLook } = await import("/js/core/look.js");
    const { portrait, PORTRAIT_CODES } = await import("/js/widgets/portraits.js");
    applyLook({ focus: { palette: "Terra;x", sky: "storm" }, break_short: { palette: "sea", sky: "dawn" }, sun: "beams" });
    const s = document.documentElement.style;
    return {
      focus500: s.getPropertyValue("--look-focus-500"), short500: s.getPropertyValue("--look-break_short-500"),
      focusSky: s.getPropertyValue("--look-focus-sky"), shortSky: s.getPropertyValue("--look-break_short-sky"),
      sun: document.documentElement.dataset.sun, stored: JSON.parse(localStorage.getItem("orvane:look")).phases.focus.palette,
      portraits: PORTRAIT_CODES.length, none: portrait("dragon"), fox: !!portrait("fox"),
    };
  });
  assert.deepEqual(got, {
    focus500: "var(--pal-terra-500)", short500: "var(--pal-sea-500)", focusSky: "var(--sky-storm-zenith)", shortSky: "",
    sun: "beams", stored: "terra", portraits: 29, none: null, fox: true,
  });
  const b = await openPage(env, context, {});
  // The other window, as every page does at its start.
  await b.page.evaluate(async () => { await import("/js/core/theme.js"); await import("/js/core/readability.js"); });
  await a.page.evaluate(async () => {
    const th = await import("/js/core/theme.js");
    const r = await import("/js/core/readability.js");
    th.setTheme("night");
    window.__refused = r.setReadability({ text: 120 });
    r.setReadability({ text: 130, contrast: true });
  });
  await b.page.waitForFunction(() => document.documentElement.dataset.textSize === "130");
  assert.equal(await b.page.evaluate(() => document.documentElement.dataset.uiContrast), "strong");
  assert.equal(await b.page.evaluate(() => document.documentElement.dataset.theme), "night");
  assert.equal(await a.page.evaluate(() => window.__refused), false);
  assert.equal(await b.page.evaluate(() => getComputedStyle(document.documentElement).fontSize), "20.8px");
  await a.page.evaluate(async () => (await import("/js/core/theme.js")).setTheme("system"));
  assert.equal(await a.page.evaluate(() => localStorage.getItem("orvane:theme")), null);
  // A stored text size outside the list reads as 100.
  await a.page.evaluate(() => { localStorage.setItem("orvane:readability", JSON.stringify({ text: 120 })); });
  assert.equal(await a.page.evaluate(async () => (await import("/js/core/readability.js")).readability().text), 100);
  await context.close();
});

test("the week shelf: newest first, names by rank", async () => {
  const { context, page } = await page_();
  const got = await page.evaluate(async () => {
    const { weekShelf } = await import("/js/views/results/week-shelf.js");
    const row = weekShelf([{ week_start: "2026-02-02", rank: 1 }, { week_start: "2026-03-02", rank: 5 }, { week_start: "2026-02-16", rank: 9 }]);
    return [...row.querySelectorAll("figure")].map((f) => [f.querySelector("b").textContent, f.querySelector("rect").getAttribute("height")]);
  });
  assert.deepEqual(got, [["Реликвия", "44"], ["Черепок", "20"], ["Черепок", "20"]]);
  await context.close();
});

// The phone layout: chosen by the host at start and marked on the body.
async function phonePage(handlers, viewport = { width: 400, height: 860 }) {
  const context = await env.browser.newContext({ viewport, hasTouch: true });
  await context.addInitScript(() => document.addEventListener("readystatechange", () => document.body?.classList.add("mobile")));
  const p = await openPage(env, context, { handlers: { settings_get_all: { language: "ru" }, ...handlers } });
  await p.page.evaluate(async () => { await (await import("/js/core/i18n.js")).loadLang(); });
  return { context, ...p };
}

const TIER_SIZE = { 1: 30, 2: 42, 3: 56, 4: 74 };

test("the meadow on the phone: a track under the header, no picture, smaller guests, the full screen with its tips", async () => {
  const { context, page, errors } = await phonePage(meadowHandlers(diaryWith(MET)));
  await mountMeadow(page);
  await page.waitForSelector(".meadow-guest:not([hidden])");
  assert.equal(await page.locator(".meadow-picture").count(), 0);
  assert.equal(await page.locator(".meadow-head .segmented").count(), 0);
  assert.equal(await page.evaluate(() => document.querySelector(".meadow-head").nextElementSibling.matches(".meadow-track")), true);
  // Three guests do not crowd the scene: each stands at 0.72 of its tier's size.
  for (const code of Object.keys(MET)) {
    const tier = SPECIES.find((s) => s.code === code).tier;
    assert.equal(Number(await page.getAttribute(`.meadow-guest[data-code="${code}"]`, "data-size")), Math.round(TIER_SIZE[tier] * 0.72), code);
  }
  await shot(page, "meadow-phone", page);

  // Held upright, the full screen turns the scene along the long side.
  await page.click(".meadow-expand");
  await page.waitForSelector(".meadow-full[role='dialog'] .meadow-guest:not([hidden])");
  assert.equal(await page.getAttribute(".meadow-full", "aria-label"), "Поляна");
  const geo = await page.evaluate(() => {
    const scene = document.querySelector(".meadow-full .meadow-scene");
    const r = scene.getBoundingClientRect();
    return { upright: document.querySelector(".meadow-full").classList.contains("upright"), w: scene.clientWidth, h: scene.clientHeight,
      screen: [Math.round(r.width), Math.round(r.height), Math.round(r.left), Math.round(r.top)] };
  });
  assert.deepEqual(geo, { upright: true, w: 860, h: 400, screen: [400, 860, 0, 0] });
  await shot(page, "meadow-phone-full", page);

  // A tap shows the tip: above the guest, below it in the top 35 %, never within 15 % of a side.
  const tips = await page.evaluate(async () => {
    const out = [];
    const cases = [...document.querySelectorAll(".meadow-full .meadow-guest")].map((b) => [b, null, null]);
    const [b0] = cases[0];
    cases.push([b0, "4", "80"], [b0, "97", "20"], [b0, "50", "35"]);
    for (const [b, x, y] of cases) {
      if (x) {
        b.dataset.x = x;
        b.dataset.y = y;
      }
      b.click();
      const tip = document.querySelector(".meadow-full .meadow-tip");
      out.push({ x: Number(b.dataset.x), y: Number(b.dataset.y), size: Number(b.dataset.size), code: b.dataset.code,
        side: tip.className, left: tip.style.left, top: tip.style.top, text: tip.textContent });
      document.querySelector(".meadow-full .meadow-scene").click(); // a tap beside takes it away
      if (document.querySelector(".meadow-tip")) out.push("stayed");
    }
    return out;
  });
  for (const tip of tips) {
    assert.notEqual(tip, "stayed");
    const below = tip.y < 35;
    assert.equal(tip.side, `meadow-tip ${below ? "below" : "above"}`, JSON.stringify(tip));
    assert.equal(tip.left, `${Math.min(85, Math.max(15, tip.x))}%`, JSON.stringify(tip));
    assert.equal(tip.top, below ? `calc(${tip.y}% + 8px)` : `calc(${tip.y}% - ${tip.size + 8}px)`, JSON.stringify(tip));
  }
  assert.match(tips.find((x) => x.code === "hedgehog").text, /^Ёж3 встречиподробнее$/);

  // "подробнее" closes the full screen and opens the card of that species.
  await page.locator('.meadow-full .meadow-guest[data-code="fox"]').dispatchEvent("click");
  await shot(page, "meadow-phone-tip", page);
  await page.click(".meadow-tip-more");
  await page.waitForSelector(".species-card");
  assert.equal(await page.locator(".meadow-full").count(), 0);
  assert.equal(await page.textContent(".species-card h4"), SPECIES.find((x) => x.code === "fox").ru);
  await page.keyboard.press("Escape");

  // The back gesture closes it, and so does "Свернуть"; neither leaves a step of history behind.
  const depth = await page.evaluate(() => history.length);
  await page.click(".meadow-expand");
  await page.waitForSelector(".meadow-full");
  await page.evaluate(() => history.back());
  await page.waitForSelector(".meadow-full", { state: "detached" });
  await page.click(".meadow-expand");
  await page.waitForSelector(".meadow-full");
  await page.click(".meadow-full-close");
  await page.waitForSelector(".meadow-full", { state: "detached" });
  assert.equal(await page.locator(".species-card").count(), 0);
  assert.ok(await page.evaluate((d) => history.length <= d + 2, depth));
  assert.deepEqual(errors, []);
  await context.close();
});

test("the meadow on the phone: held sideways the scene is not turned; an empty meadow offers no full screen", async () => {
  {
    const { context, page } = await phonePage(meadowHandlers(diaryWith(MET)), { width: 860, height: 400 });
    await mountMeadow(page);
    await page.click(".meadow-expand");
    await page.waitForSelector(".meadow-full .meadow-guest:not([hidden])");
    const geo = await page.evaluate(() => {
      const r = document.querySelector(".meadow-full .meadow-scene").getBoundingClientRect();
      return [document.querySelector(".meadow-full").classList.contains("upright"), Math.round(r.width), Math.round(r.height)];
    });
    assert.deepEqual(geo, [false, 860, 400]);
    await context.close();
  }
  {
    // A change of screen with the full screen open takes it away and stays on the new screen.
    const { context, page, errors } = await phonePage(meadowHandlers(diaryWith(MET)));
    await page.evaluate(async () => {
      const r = await import("/js/core/router.js");
      r.registerView("meadow", (await import("/js/views/meadow.js")).default);
      r.registerView("timer", { title: "T", icon: "timer", mount(root) { root.append(Object.assign(document.createElement("p"), { className: "other" })); } });
      r.startRouter("meadow", (await import("/js/shell/navigation.js")).rail);
    });
    await page.click(".meadow-expand");
    await page.waitForSelector(".meadow-full");
    await page.evaluate(async () => (await import("/js/core/router.js")).navigate("timer"));
    await page.waitForSelector(".meadow-full", { state: "detached" });
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => document.body.dataset.view), "timer");
    assert.equal(await page.locator("p.other").count(), 1);
    assert.deepEqual(errors, []);
    await context.close();
  }
  {
    const { context, page } = await phonePage(meadowHandlers(diaryWith({})));
    await mountMeadow(page);
    await page.waitForSelector(".meadow-scene.bare");
    assert.equal(await page.locator(".meadow-expand").count(), 0);
    assert.equal(await page.locator(".meadow-picture").count(), 0);
    await context.close();
  }
});
