// Where each met species stands on the meadow: its habitat, a seeded point in it (the same at
// every opening and in the picture, another for another user), its size by tier, and the
// firelight it stands in. Pure, like the packer it feeds.
import { zonesOf } from "./meadows.js";
import { packMeadow } from "./meadow-layout.js";

const TIER_SIZE = { 1: 30, 2: 42, 3: 56, 4: 74 };

const WATER = new Set(["mallard", "teal", "goldeneye", "coot", "moorhen", "grebe", "gull", "tern", "greylag_goose",
  "mute_swan", "whooper_swan", "black_throated_loon", "cormorant", "pelican", "heron", "bittern", "kingfisher", "dipper",
  "otter", "beaver", "mink", "muskrat", "water_vole", "seal", "walrus", "beluga", "crayfish", "vodyanoy"]);
const GROUND_BIRDS = new Set(["partridge", "quail", "hazel_grouse", "black_grouse", "willow_ptarmigan", "capercaillie",
  "corncrake", "lapwing", "snipe", "woodcock", "great_bustard", "crane", "siberian_crane", "white_stork", "black_stork"]);
const FLYERS = new Set(["pipistrelle", "noctule", "firebird"]);

export function habitatOf(entry) {
  if (WATER.has(entry.code) || entry.group === "fish" || entry.group === "amphibian") return "water";
  if (GROUND_BIRDS.has(entry.code)) return "ground";
  if (FLYERS.has(entry.code) || entry.group === "bird") return "sky";
  if (entry.group === "folk") return "path";
  if (entry.group === "insect") return "low";
  if (entry.group === "mammal" && Number(entry.tier) >= 3) return "edge";
  return "ground";
}

export function zoneOf(entry, zones) {
  return zones[habitatOf(entry)];
}

// FNV-1a 32-bit over the UTF-16 code units.
export function fnv32(text) {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
}

export function place(entry, seed, preset) {
  const zones = zonesOf(preset);
  const zone = zoneOf(entry, zones);
  const h = fnv32(`${seed}:${entry.code}`);
  const fx = (h % 1000) / 1000;
  const fy = ((h >>> 10) % 1000) / 1000;
  let x = zone[0] + fx * (zone[1] - zone[0]);
  const y = zone[2] + fy * (zone[3] - zone[2]);
  const fireX = preset.fire[0] / 10, fireY = preset.fire[1] / 6;
  // Nobody stands in the fire.
  if (habitatOf(entry) === "ground" && Math.abs(x - fireX) < 10 && y > fireY - 15) x += x < fireX ? -16 : 16;
  return { x, y };
}

export function arrangeGuests(entries, seed, preset, W, H, scale = 1) {
  const zones = zonesOf(preset);
  const items = entries.map((entry) => ({
    id: entry.code,
    ...place(entry, seed, preset),
    zone: zoneOf(entry, zones),
    size: (TIER_SIZE[entry.tier] ?? 42) * scale,
  }));
  const fx = (preset.fire[0] / 1000) * W, fy = (preset.fire[1] / 600) * H;
  const reserved = [[fx - (W * 62) / 1000, fy - (H * 130) / 600, fx + (W * 62) / 1000, fy + (H * 18) / 600]];
  return packMeadow(items, W, H, reserved);
}

export function warmth(point, preset) {
  const d = Math.hypot(point.x - preset.fire[0] / 10, 0.7 * (point.y - preset.fire[1] / 6));
  return Math.max(0, 1 - d / 55);
}

