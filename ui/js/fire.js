// The campfire drawing: stand-in with the shared exports only (fireDefs, fireMarkup, fireStyle),
// until the full drawing lands; the shapes are the fire's own.
const OUTER = "M0 0 C -11 -1.5 -12.5 -11 -7.5 -18.5 C -4.5 -23 -1.5 -26.5 0 -34 C 3 -26 6.5 -22 8.5 -17 C 12.5 -9 10.5 -1.5 0 0 Z";
const MIDDLE = "M0 -1 C -6.5 -2 -7.5 -8 -4.5 -12.5 C -2.5 -15.5 -1 -18 0 -22.5 C 2 -17.5 4 -14.5 5.5 -11.5 C 7.5 -6.5 6 -2 0 -1 Z";
const CORE = "M0 -2 C -3.2 -2.6 -3.6 -5.6 -2 -8 C -1 -9.6 -0.6 -11 0 -13 C 1.2 -10.4 2.2 -8.6 2.8 -7 C 3.8 -4.6 3 -2.4 0 -2 Z";

const clean = (uid) => String(uid ?? "").replace(/[^A-Za-z0-9_-]/g, "");
const count = (chain) => Math.max(0, Math.min(64, Math.floor(Number(chain) || 0)));

export function fireDefs(uid) {
  const id = clean(uid);
  return `<radialGradient id="fire-${id}"><stop offset="0" stop-color="var(--glow)" stop-opacity=".95"/>`
    + `<stop offset=".45" stop-color="var(--glow)" stop-opacity=".32"/><stop offset="1" stop-color="var(--glow)" stop-opacity="0"/></radialGradient>`
    + `<radialGradient id="pool-${id}"><stop offset="0" stop-color="var(--glow)" stop-opacity=".6"/>`
    + `<stop offset="1" stop-color="var(--glow)" stop-opacity="0"/></radialGradient>`;
}

// One row of up to four logs: the stand-in does not stack a long chain.
function logs(chain) {
  const n = Math.min(4, count(chain));
  let out = "";
  for (let i = 0; i < n; i += 1) {
    const x = (i - (n - 1) / 2) * 12.1 - 5.75;
    out += `<g class="log l${i + 1}"><rect x="${x.toFixed(2)}" y="-3" width="11.5" height="3" rx="1.5" fill="var(--bark)"/></g>`;
  }
  return out;
}

export function fireMarkup(uid, chain = 4) {
  const id = clean(uid);
  return `<g class="fig"><ellipse cx="0" cy="-6" rx="58" ry="48" fill="url(#fire-${id})"/>`
    + `<ellipse cx="0" cy="3" rx="52" ry="8" fill="url(#pool-${id})"/>`
    + '<ellipse cx="0" cy="1.5" rx="21" ry="3.6" fill="var(--bark)" opacity=".4"/>'
    + `<g class="flicker"><g class="flames"><path d="${OUTER}" fill="var(--f-out)"/><path d="${MIDDLE}" fill="var(--f-mid)"/>`
    + `<path d="${CORE}" fill="var(--f-core)"/></g></g><g class="logs">${logs(chain)}</g>`
    + '<g class="embers"><circle cx="-5" cy="-9.6" r="1.5" fill="var(--f-core)"/><circle cx="2" cy="-10.6" r="1.2" fill="var(--f-mid)"/>'
    + '<circle cx="7.5" cy="-9" r="1" fill="var(--f-core)"/></g><circle class="spark" cx="0" cy="-8" r="1.7" fill="var(--f-core)"/></g>';
}

export function fireStyle(chain = 4) {
  const n = count(chain);
  const height = n === 0 ? 0 : 3;
  const growth = Math.min(1.12, 1 + Math.log2(1 + Math.max(0, n - 4)) * 0.02);
  return `--fire-lift:${(-5 - 0.55 * height).toFixed(1)}px;--fire-growth:${growth.toFixed(3)}`;
}
