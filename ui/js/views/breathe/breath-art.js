// Breathing pictures as SVG path strings: a technique's rhythm as a hill the sun walks along, the
// mark of where the cycle stands, step dots for guided techniques, and the diary's outcome signs.
// Every number is written with at most two decimals.

const n2 = (v) => {
  const r = Math.round(v * 100) / 100;
  return String(Object.is(r, -0) ? 0 : r);
};

export function circle(cx, cy, r) {
  return `M${n2(cx - r)} ${n2(cy)}a${n2(r)} ${n2(r)} 0 1 0 ${n2(2 * r)} 0a${n2(r)} ${n2(r)} 0 1 0 ${n2(-2 * r)} 0`;
}

export function ease(t) {
  return (1 - Math.cos(Math.PI * t)) / 2;
}

const RISE = new Set(["inhale", "top_up", "exhale"]);

function trace(seg, u) {
  const n = Math.max(2, Math.ceil(20 * u));
  let d = "";
  for (let j = 1; j <= n; j += 1) {
    const t = (j / n) * u;
    d += `L${n2(seg.x0 + (seg.x1 - seg.x0) * t)} ${n2(seg.y0 + (seg.y1 - seg.y0) * ease(t))}`;
  }
  return d;
}

export function profile(cycle, { px = 12, h = 44, top = 8, drop = 6, x0 = 6, joint = 2.2, sun = 5 } = {}) {
  const base = h - drop;
  const topped = cycle.some((c) => c.kind === "top_up");
  const mid = top + 0.34 * (base - top);
  let x = x0;
  let y = base;
  let peak = null;
  const segs = [];
  for (const step of cycle) {
    const nx = x + (step.ms / 1000) * px;
    let ny = y;
    if (step.kind === "inhale") ny = topped ? mid : top;
    else if (step.kind === "top_up") ny = top;
    else if (step.kind === "exhale") ny = base;
    segs.push({ kind: step.kind, x0: x, y0: y, x1: nx, y1: ny, moves: RISE.has(step.kind) });
    if (!peak && ny === top) peak = { x: nx, y: ny };
    x = nx;
    y = ny;
  }
  const w = Number(n2(x + x0));
  let line = `M${n2(x0)} ${n2(base)}`;
  for (const s of segs) line += trace(s, 1);
  const fill = `${line}L${n2(x)} ${n2(base)}Z`;
  const horizon = `M1 ${n2(base)}H${n2(w - 1)}`;
  const joints = segs.slice(0, -1).map((s) => circle(s.x1, s.y1, joint)).join("");
  return {
    w, h, x0, base, segs, horizon, line, fill, joints,
    sun: peak ? circle(peak.x, peak.y, sun) : "",
    halo: peak ? circle(peak.x, peak.y, sun * 2) : "",
  };
}

export function progress(p, index, fraction, { marker = 6, halo = 11 } = {}) {
  if (index < 0 || index >= p.segs.length) {
    return { done: "", area: "", marker: circle(p.x0, p.base, marker), halo: "" };
  }
  const f = Math.min(1, Math.max(0, fraction));
  let done = `M${n2(p.x0)} ${n2(p.base)}`;
  for (let i = 0; i < index; i += 1) done += trace(p.segs[i], 1);
  const seg = p.segs[index];
  if (f > 0) done += trace(seg, f);
  const mx = seg.x0 + (seg.x1 - seg.x0) * f;
  const my = seg.y0 + (seg.y1 - seg.y0) * ease(f);
  const area = `${done}L${n2(mx)} ${n2(p.base)}L${n2(p.x0)} ${n2(p.base)}Z`;
  return { done, area, marker: circle(mx, my, marker), halo: circle(mx, my, halo) };
}

export function stepDots(count, { h = 44, gap = 22, step = 0, cy } = {}) {
  const y = cy ?? h - 15;
  let done = "";
  let rest = "";
  let current = "";
  for (let i = 0; i < count; i += 1) {
    const x = 8 + i * gap;
    const k = i + 1;
    if (k < step) done += circle(x, y, 5.5);
    else if (k === step) current += circle(x, y, 8);
    else rest += circle(x, y, 5);
  }
  const w = 16 + gap * Math.max(0, count - 1);
  return { w, h, horizon: `M0 ${n2(h - 5)}H${n2(w)}`, done, rest, current };
}

export function profileSvg(technique, { px = 12, h = 44, tone = "accent" } = {}) {
  const cycle = technique.cycle ?? [];
  const cls = `bs-art${tone === "accent" ? "" : ` ${tone}`}`;
  if (cycle.length === 0) {
    const d = stepDots(technique.steps || 8, { h });
    return `<svg class="${cls}" width="${d.w}" height="${d.h}" viewBox="0 0 ${d.w} ${d.h}" aria-hidden="true">` +
      `<path class="horizon" d="${d.horizon}"/><path class="steps-rest" d="${d.rest}"/></svg>`;
  }
  const p = profile(cycle, { px, h });
  // Drawings of one tone share the gradient: each reference takes the first of that name.
  const id = `bs-fill-${tone}`;
  return `<svg class="${cls}" width="${p.w}" height="${p.h}" viewBox="0 0 ${p.w} ${p.h}" aria-hidden="true">` +
    `<defs><linearGradient id="${id}" x1="0" y1="0" x2="0" y2="1">` +
    `<stop class="g0" offset="0"/><stop class="g1" offset="1"/></linearGradient></defs>` +
    `<path d="${p.fill}" fill="url(#${id})"/>` +
    `<path class="horizon" d="${p.horizon}"/><path class="line" d="${p.line}"/>` +
    `<path class="joints" d="${p.joints}"/><path class="halo" d="${p.halo}"/><path class="sun" d="${p.sun}"/></svg>`;
}

const ORBS = {
  completed: circle(13, 11, 5),
  gave_up: "M7.5 20a5.5 5.5 0 0 1 11 0Z",
  broken: "M9 20a4 4 0 0 1 8 0",
  interrupted: circle(13, 12, 5),
};

export function outcomeSvg(outcome) {
  const kind = Object.hasOwn(ORBS, outcome) ? outcome : "interrupted";
  return `<svg class="bs-out ${kind}" width="30" height="30" viewBox="0 0 26 26" aria-hidden="true">` +
    `<path class="ground" d="M3 20h20"/><path class="orb" d="${ORBS[kind]}"/></svg>`;
}
