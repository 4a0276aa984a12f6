// While a segment runs, the desktop host can draw the mini clock's time itself, a tick at a
// time, so that this page's process is not woken once a second for one changed text. The page
// hands the clock over with its place and look, hides its own text, and takes the clock back for
// anything that is not a running tick. Where the host does not draw it (a browser, a font that
// is not the page's own file), the page keeps drawing.
// Straight through the bridge: a host that draws no clock refuses quietly, and that is no fault.
import { send } from "../core/bridge.js";

const PLACE = "plugin:clock|place";
// The clock's font as the page loads it (app-foundation.css): the host reads the same file.
const FONT = { family: "Figtree", file: "/fonts/figtree-latin.woff2" };
const PAD = 2;

const firstFamily = (list) => list.split(",")[0].trim().replace(/^["']|["']$/g, "");

function rgba(color) {
  const m = /^rgba?\(([^)]*)\)$/.exec(color.trim());
  if (!m) return null;
  const parts = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
  if (parts.length < 3 || parts.some((n) => !Number.isFinite(n))) return null;
  return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
}

// Where and how the clock's text is drawn now, or null when the host could not draw it alike.
export function measureClock(clock, fonts = document.fonts) {
  const text = clock.firstChild;
  if (!text || text.nodeType !== Node.TEXT_NODE || clock.childNodes.length !== 1) return null;
  const style = getComputedStyle(clock);
  if (firstFamily(style.fontFamily) !== FONT.family || style.fontStyle !== "normal") return null;
  if (style.letterSpacing !== "normal" && parseFloat(style.letterSpacing) !== 0) return null;
  if (style.opacity !== "1" || style.textTransform !== "none") return null;
  const size = parseFloat(style.fontSize);
  const weight = Number(style.fontWeight);
  if (!(size > 0) || !(weight > 0)) return null;
  if (!fonts || !fonts.check(`${weight} ${size}px "${FONT.family}"`, text.data)) return null;
  const numeric = style.fontVariantNumeric;
  if (numeric !== "normal" && numeric !== "tabular-nums") return null;
  const color = rgba(style.color);
  // The host draws light text the way WebKit does (its tone curve is measured for it).
  if (!color || 0.2126 * color[0] + 0.7152 * color[1] + 0.0722 * color[2] < 128) return null;

  const range = document.createRange();
  range.selectNodeContents(text);
  const line = range.getBoundingClientRect();
  // An empty inline box of no height stands on the baseline.
  const probe = document.createElement("span");
  probe.style.cssText = "display:inline-block;width:0;height:0;vertical-align:baseline;";
  clock.append(probe);
  const baseline = probe.getBoundingClientRect().top;
  probe.remove();
  const box = clock.getBoundingClientRect();
  const left = Math.min(box.left, line.left) - PAD;
  const top = Math.min(box.top, line.top) - PAD;
  const right = Math.max(box.right, line.right) + PAD;
  const bottom = Math.max(box.bottom, line.bottom) + PAD;
  return {
    text: text.data,
    font: FONT.file,
    size,
    weight,
    features: numeric === "tabular-nums" ? "tnum" : "",
    color,
    x: line.left,
    baseline,
    box: [left, top, right - left, bottom - top],
  };
}

// The digits' kinds at their places: a time of the same shape lays out as the handed one.
const shape = (text) => text.replace(/\d/g, "0");

// `update(tick)` after each render: tick is { event, field, format } while the clock only
// ticks, else null. `refresh()` after the layout may have moved (a font loaded, the plate shown
// or hidden). The clock is measured only when what it shows changes kind, never on a tick.
export function hostClock(clock) {
  let sent = "off";
  let tick = null;
  let seen = "off";
  let queue = Promise.resolve();

  // Written only when it changes: an unchanged class written again is still a mutation.
  const hidden = (on) => {
    if (clock.classList.contains("is-host-drawn") !== on) clock.classList.toggle("is-host-drawn", on);
  };
  const hand = (clockArgs, key) => {
    if (key === sent) return;
    sent = key;
    // Taken back: the page's own text shows before the host's goes, never neither.
    if (!clockArgs) hidden(false);
    queue = queue
      .then(() => send(PLACE, { clock: clockArgs }))
      .then((drawing) => {
        if (sent === key) hidden(Boolean(clockArgs) && drawing === true);
      })
      .catch(() => {
        if (sent === key) hidden(false);
      });
  };

  const refresh = () => {
    const placed = tick && clock.isConnected && !clock.closest("[hidden]") ? measureClock(clock) : null;
    if (!placed) return hand(null, "off");
    const { text, ...rest } = { ...tick, ...placed };
    hand({ ...rest, text }, JSON.stringify(rest) + shape(text));
  };

  return {
    update(next) {
      tick = next;
      const kind = next ? `${next.event} ${next.field} ${next.format} ${shape(clock.textContent)}` : "off";
      if (kind === seen) return;
      seen = kind;
      refresh();
    },
    refresh,
  };
}
