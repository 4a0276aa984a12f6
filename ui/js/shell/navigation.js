// The section rail of the main window: brand row, section buttons with counters, feedback, foot.
import { invoke, listen } from "../core/api.js";
import { t } from "../core/i18n.js";
import { esc } from "../core/html.js";
import { icon, brandMark } from "../core/icons.js";
import { navigate, viewInfo } from "../core/router.js";
import { mainSections, sectionCounts } from "../widgets/sections.js";
import { owner, watchOwner } from "../core/owner.js";
import { account, watchAccount } from "../core/account.js";
import { look, watchLook } from "../core/look.js";
import { paintFace, paintBadge } from "../widgets/face.js";
import { stopwatch, mmss } from "../core/format.js";

const COUNTED = ["timer", "tasks", "notes", "habits"];
const counters = new Map();
let counterRevision = 0;
let profileEntry = null;
let watchesStarted = false;

export function timerCounterText(snapshot) {
  if (!snapshot || !snapshot.active || (!snapshot.kind && !snapshot.awaiting)) return "";
  if (snapshot.awaiting) return "—";
  if (snapshot.mode === "open_ended") return stopwatch(snapshot.elapsed_secs ?? 0);
  return mmss(snapshot.remaining_secs ?? 0);
}

function sectionButton(id, info) {
  const b = document.createElement("button");
  b.type = "button";
  b.className = "tab";
  b.dataset.view = id;
  b.title = info.title;
  b.setAttribute("aria-label", info.title);
  b.innerHTML = icon(info.icon, 19) + `<span>${esc(info.title)}</span>`;
  if (COUNTED.includes(id)) {
    const count = document.createElement("span");
    count.className = "rail-count";
    count.setAttribute("aria-hidden", "true");
    b.append(count);
    counters.set(id, count);
  }
  b.addEventListener("click", () => navigate(id));
  return b;
}

function buildProfileEntry() {
  const b = document.createElement("button");
  b.type = "button";
  b.className = "rail-profile";
  b.dataset.view = "profile";
  b.innerHTML = '<span class="face"></span><span class="who"><b></b><span></span></span>'
    + `<span class="go">${icon("chevron-right", 15)}</span>`;
  b.addEventListener("click", () => navigate("profile"));
  return b;
}

export function paintProfile() {
  if (!profileEntry) return;
  const who = owner();
  const shown = who.name || t("Гость");
  const name = profileEntry.querySelector(".who b");
  name.textContent = shown;
  const badge = document.createElement("i");
  badge.className = "badge";
  paintBadge(badge, look());
  name.append(badge);
  const line = profileEntry.querySelector(".who > span");
  const second = account()?.email || t("Профиль");
  line.textContent = second;
  line.title = second;
  profileEntry.title = shown;
  profileEntry.setAttribute("aria-label", `${viewInfo("profile")?.title ?? t("Профиль")}: ${shown}`);
  paintFace(profileEntry.querySelector(".face"), { owner: who, look: look() });
}

function startTimerCounter() {
  let events = 0;
  const paint = (snapshot) => {
    const c = counters.get("timer");
    const text = timerCounterText(snapshot);
    if (c && c.textContent !== text) c.textContent = text;
  };
  listen("timer:snapshot", (snapshot) => {
    events += 1;
    paint(snapshot);
  }).catch(() => {});
  const asked = events;
  // A late answer never overwrites a newer event.
  invoke("timer_snapshot").then((snapshot) => { if (events === asked) paint(snapshot); }, () => {});
}

export function buildRail() {
  const nav = document.getElementById("nav");
  nav.replaceChildren();
  counters.clear();

  const brand = document.createElement("div");
  brand.className = "rail-brand";
  brand.innerHTML = brandMark(34) + `<span>${esc(t("Лурвен"))}</span>`;

  const label = document.createElement("div");
  label.className = "rail-section-label";
  label.id = "main-sections-label";
  label.textContent = t("Разделы");

  const list = document.createElement("nav");
  list.className = "rail-nav";
  list.setAttribute("aria-labelledby", "main-sections-label");
  for (const id of mainSections()) {
    const info = viewInfo(id);
    if (info) list.append(sectionButton(id, info));
  }

  const feedback = document.createElement("button");
  feedback.type = "button";
  feedback.className = "tab rail-feedback";
  const words = t("Обратная связь");
  feedback.title = words;
  feedback.setAttribute("aria-label", words);
  feedback.innerHTML = icon("dialog", 19) + `<span>${esc(words)}</span>`;
  // A complaint is about what is on screen now: no navigation. Its dialog loads when first asked
  // for, not with the first screen.
  feedback.addEventListener("click", () => import("../widgets/feedback.js").then((m) => m.openFeedback()));

  const foot = document.createElement("div");
  foot.className = "rail-foot";
  const settings = viewInfo("settings");
  if (settings) foot.append(sectionButton("settings", settings));
  profileEntry = viewInfo("profile") ? buildProfileEntry() : null;
  if (profileEntry) foot.append(profileEntry);

  nav.append(brand, label, list, feedback, foot);

  startTimerCounter();
  const again = () => { refreshRailCounters().catch(() => {}); };
  listen("notes:changed", again).catch(() => {});
  listen("tasks:touched", again).catch(() => {});
  window.addEventListener("tasks:touched", again);

  if (!watchesStarted) {
    watchesStarted = true;
    watchOwner(paintProfile);
    watchAccount(paintProfile);
    watchLook(paintProfile);
  } else {
    paintProfile();
  }
}

export async function refreshRailCounters() {
  paintProfile();
  if (!counters.size) return;
  counterRevision += 1;
  const mine = counterRevision;
  const counts = await sectionCounts();
  if (mine !== counterRevision) return;
  for (const id of ["tasks", "notes", "habits"]) {
    const c = counters.get(id);
    if (c) c.textContent = counts[id];
  }
}

// What the router calls on: the rail drawn once at start, its counters after every view change.
export const rail = { build: buildRail, refresh: refreshRailCounters };
