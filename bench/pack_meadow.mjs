// packMeadow with every species met: 210 silhouettes in a 1000 x 600 scene around the fire, each
// at its seeded place in its habitat (goal: 50 ms a layout). ORVANE_BENCH_SMALL=1: one run.
import fs from "node:fs";
import path from "node:path";
import { performance } from "node:perf_hooks";
import { meadowOf } from "../ui/js/views/meadow/meadows.js";
import { arrangeGuests } from "../ui/js/views/meadow/meadow-place.js";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const species = [...fs.readFileSync(path.join(root, "core/gamification/fire_species.cpp"), "utf8")
  .matchAll(/\{"([a-z0-9_]+)", "[^"]*", "[^"]*", "[^"]*", (\d), W::\w+, G::(\w+),/g)]
  .map((m) => ({ code: m[1], tier: Number(m[2]), group: m[3] }));
if (species.length !== 210) throw new Error(`the catalogue read ${species.length} species`);

const small = process.env.ORVANE_BENCH_SMALL === "1";
const runs = small ? 1 : 40;
const times = [];
for (let i = 0; i < runs + (small ? 0 : 5); i++) {
  const t0 = performance.now();
  const placed = arrangeGuests(species, `seed-${i % 7}`, meadowOf("lug"), 1000, 600, 1);
  const ms = performance.now() - t0;
  if (placed.length !== 210) throw new Error(`placed ${placed.length}`);
  if (small || i >= 5) times.push(ms);  // the first few warm the engine up
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(`pack_meadow 210 species 1000x600: median ${median.toFixed(1)} ms, best ${times[0].toFixed(1)} ms over ${times.length} runs`);
