// The quiet timer's keys: Escape closes the panel or the menu, Tab stays inside an open panel, a
// digit opens a section from the menu, Space and Enter press the main button, S skips and M goes
// to the thought field.
import { keyCarriedOver } from "../../core/router.js";
import { layerOpen, focusables } from "../../core/layer.js";
import { closePanel } from "./quiet-panel.js";
import { setMenu, showPanel } from "./quiet-menu.js";
import { BREAKS } from "./quiet-task.js";

const shown = (node) => !!node && node.getClientRects().length > 0 && !node.closest("[hidden]");

const blockers = ".dialog-backdrop, .m-sheet-wrap, .breath-stage, .bell-popover:not([hidden]), .picker-overlay";
export function quietKey(q, e) {
  const { read, act, opener, menu, picker, thought, panel } = q;
  if (e.defaultPrevented || e.ctrlKey || e.metaKey || e.altKey || keyCarriedOver(e)) return;
  if (layerOpen() || picker.isOpen() || [...document.querySelectorAll(blockers)].some((n) => n.isConnected)) return;
  if (e.key === "Escape") {
    if (q.openPanel) {
      e.preventDefault();
      closePanel(q);
    } else if (q.menuOpen) {
      e.preventDefault();
      setMenu(q, false);
      opener.focus();
    }
    return;
  }
  if (q.openPanel) {
    if (e.key === "Tab") {
      const list = focusables(panel);
      if (!list.length) return;
      const at = list.indexOf(document.activeElement);
      e.preventDefault();
      const next = e.shiftKey ? (at <= 0 ? list.length - 1 : at - 1) : (at === -1 || at === list.length - 1 ? 0 : at + 1);
      list[next].focus();
    }
    return;
  }
  const target = e.target;
  if (target?.matches?.("input, textarea, select, [contenteditable], [contenteditable] *")) return;
  if (q.menuOpen && /^[0-9]$/.test(e.key)) {
    e.preventDefault();
    menu.go(e.key === "0" ? 10 : Number(e.key));
    return;
  }
  const onControl = !!target?.closest?.("button, a, summary, [role=button], [role=menuitem]");
  const main = act.mainButton();
  const snap = read.snapshot();
  if (e.key === " " && !onControl) {
    e.preventDefault();
    main.click();
  } else if (e.key === "Enter" && !onControl) {
    if (snap?.active && !snap.awaiting && BREAKS.has(snap.kind)) {
      e.preventDefault();
      main.click();
    }
  } else if (e.code === "KeyS" || e.key === "s" || e.key === "S") {
    const skip = act.skipButton();
    if (!skip.hidden && !skip.disabled) {
      e.preventDefault();
      act.askToSkip();
    }
  } else if (e.code === "KeyM" || e.key === "m" || e.key === "M") {
    e.preventDefault();
    if (shown(thought)) thought.focus();
    else showPanel(q, "thoughts");
  }
}
