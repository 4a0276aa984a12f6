// The weekly shelf: one small figure per week's item, the newest first.
import { t } from "../../core/i18n.js";
import { humanDate } from "../../core/format.js";

const ITEMS = {
  1: ["Черепок", "#7a6a52"],
  2: ["Чаша", "#8a6f5e"],
  3: ["Кубок", "#a08a3e"],
  4: ["Статуэтка", "#c67139"],
  5: ["Реликвия", "#d49a2a"],
};

const SVG = "http://www.w3.org/2000/svg";

function shape(tag, attrs) {
  const node = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  return node;
}

// Name, tone and drawing sizes of a rank; anything outside 1..5 is drawn as the first.
export function shelfItem(rank) {
  const r = Object.prototype.hasOwnProperty.call(ITEMS, rank) ? Number(rank) : 1;
  const [name, tone] = ITEMS[r];
  const width = 10 + 2 * r, height = 14 + 6 * r;
  return { rank: r, name, tone, width, height, head: 3 + r, tall: height + 2 * (3 + r) };
}

export function weekShelf(items) {
  const row = document.createElement("div");
  row.className = "week-shelf";
  const list = [...(Array.isArray(items) ? items : [])].sort((a, b) =>
    String(b.week_start).localeCompare(String(a.week_start)));
  for (const item of list) {
    const s = shelfItem(item.rank);
    const date = humanDate(String(item.week_start));
    const fig = document.createElement("figure");
    fig.className = `shelf-item rank-${s.rank}`;
    fig.title = t("неделя с {date} · ступень {rank}", { date, rank: item.rank });
    const svg = shape("svg", { viewBox: "0 0 48 56", width: 48, height: 56, "aria-hidden": "true" });
    svg.append(
      shape("ellipse", { cx: 24, cy: 50, rx: 8 + 2 * s.rank, ry: 3, fill: "rgba(0, 0, 0, .25)" }),
      shape("rect", { x: 24 - 5 - s.rank, y: 48 - s.height, width: s.width, height: s.height, rx: 2 + s.rank, fill: s.tone }),
      shape("circle", { cx: 24, cy: 46 - s.height, r: s.head, fill: s.tone }),
    );
    const cap = document.createElement("figcaption");
    const name = document.createElement("b");
    name.textContent = t(s.name);
    const since = document.createElement("span");
    since.textContent = t("с {date}", { date });
    cap.append(name, since);
    fig.append(svg, cap);
    row.append(fig);
  }
  return row;
}
