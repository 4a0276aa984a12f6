// The quiet timer screen. Its clock and panels come with the timer module; the header's sections
// menu is here, since the rail is hidden while the timer is open.
import { invoke, listen } from "../api.js";
import { breathCard } from "../breath.js";
import { t } from "../i18n.js";
import { icon } from "../icons.js";
import { esc } from "../html.js";
import { onUnmount } from "../router.js";
import { sectionsMenu } from "../sections.js";
import { el, screen } from "../ui.js";

function mount(root) {
  const s = screen();
  s.classList.add("quiet");
  const top = el("div", "quiet-top");
  const opener = el("button", "quiet-sections", icon("list", 19) + `<span>${esc(t("Разделы"))}</span>`);
  opener.type = "button";
  opener.setAttribute("aria-expanded", "false");
  const holder = el("div", "quiet-menu-holder");
  holder.hidden = true;
  const menu = sectionsMenu({ onGo: () => setOpen(false) });
  holder.append(menu.node);

  function setOpen(open) {
    holder.hidden = !open;
    opener.setAttribute("aria-expanded", open ? "true" : "false");
    if (open) menu.fill();
  }
  opener.addEventListener("click", () => setOpen(holder.hidden));
  const onKey = (e) => {
    if (holder.hidden || e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return;
    if (document.activeElement?.matches?.("input, textarea, select, [contenteditable]")) return;
    if (/^[0-9]$/.test(e.key)) {
      e.preventDefault();
      menu.go(e.key === "0" ? 10 : Number(e.key));
    } else if (e.key === "Escape") {
      setOpen(false);
    }
  };
  document.addEventListener("keydown", onKey);
  onUnmount(root, () => document.removeEventListener("keydown", onKey));

  top.append(opener, holder);
  const body = el("div", "body");
  // The breathing card follows every snapshot until the timer's own panels arrive.
  const breath = breathCard(root, { compact: false });
  body.append(breath.node, breath.leaf);
  invoke("timer_snapshot").then((snap) => breath.render(snap)).catch(() => breath.render(null));
  listen("timer:snapshot", (snap) => breath.render(snap))
    .then((off) => onUnmount(root, () => off?.()))
    .catch((e) => console.error("timer:snapshot:", e));
  s.append(top, body);
  root.append(s);
}

export default { title: t("Таймер"), icon: "timer", mount };
