// The registry of views, the address's hash and the one mounted view with its own root and signal.
// Loading this module does nothing: the secondary pages load it and never start it.
import { t } from "./i18n.js";
import { closeAllLayers, layerOpen, whenLayersGone } from "./layer.js";
import { hintOpen } from "./hints.js";

const views = new Map();
const signals = new WeakMap();
const refreshers = new WeakMap();
let mounted = null;
let pendingRefresh = false;

export function registerView(id, view) {
  views.set(id, view);
}

export function viewInfo(id) {
  const view = views.get(id);
  return view ? { title: view.title, icon: view.icon } : null;
}

export function unmounted(root) {
  const signal = signals.get(root);
  return !signal || signal.aborted;
}

export function onUnmount(root, fn) {
  if (unmounted(root)) {
    fn();
    return;
  }
  signals.get(root).addEventListener("abort", () => fn(), { once: true });
}

export function registerRefresh(root, refresh) {
  if (unmounted(root)) return;
  refreshers.set(root, refresh);
  onUnmount(root, () => refreshers.delete(root));
}

// A malformed escape in a typed address is read as it stands rather than breaking the listener.
function hashId() {
  const raw = location.hash.slice(1);
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}
const typing = () => !!document.activeElement?.matches?.("input, textarea, [contenteditable]");

function failureText(failure) {
  if (failure instanceof Error) return failure.message;
  if (failure && typeof failure === "object" && typeof failure.message === "string") return failure.message;
  return String(failure);
}

// Keys that arrive while a screen replaced under the typing hands keep coming: they were meant
// for the field that went away, not for the new screen's shortcuts.
const CARRY_MS = 1000;
let carriedAt = 0;
const carried = new WeakSet();

export function keyCarriedOver(e) {
  return carried.has(e);
}

// The focused field is let go as a click elsewhere would let it go, so its own save runs before
// the screen is torn down; a removed field gets no blur of its own.
function releaseFocus() {
  const active = document.activeElement;
  if (!active || active === document.body) return;
  if (typing()) carriedAt = performance.now();
  active.blur?.();
}

function render(requested, again = false) {
  let id = requested;
  releaseFocus();
  if (id === "game") {
    hintOpen("profile", "appearance");
    id = "profile";
    history.replaceState(history.state, "", "#profile");
  }
  if (mounted) {
    const old = mounted;
    mounted = null;
    old.controller.abort();
    old.root.dispatchEvent(new Event("view:unmount"));
  }
  const host = document.getElementById("view");
  host.replaceChildren();
  host.scrollTop = 0;
  pendingRefresh = false;
  closeAllLayers();
  document.body.dataset.view = id;
  for (const node of document.querySelectorAll("#nav [data-view]")) {
    const on = node.dataset.view === id;
    node.classList.toggle("active", on);
    if (on) node.setAttribute("aria-current", "page");
    else node.removeAttribute("aria-current");
  }
  refreshRail().catch((e) => console.error("панель разделов не обновлена:", e));

  const view = views.get(id);
  if (!view) {
    const missing = document.createElement("div");
    missing.className = "card not-found";
    missing.textContent = t("экран не найден");
    host.append(missing);
    return;
  }
  const root = document.createElement("div");
  root.className = "view-host";
  const controller = new AbortController();
  signals.set(root, controller.signal);
  mounted = { id, root, controller };
  host.append(root);
  new Promise((resolve) => resolve(view.mount(root, { signal: controller.signal, again }))).catch((failure) => {
    // An aborted mount's failure must not land on the view that replaced it.
    if (controller.signal.aborted) return;
    const box = document.createElement("div");
    box.className = "card";
    const line = document.createElement("span");
    line.className = "error";
    line.textContent = failureText(failure);
    box.append(line);
    root.replaceChildren(box);
  });
}

// Either the hash changes (and its listener shows the view) or the view is shown: never both.
// The new address steps through history, and the layers close on that step ahead of the screen's
// change: the field is let go before either takes it away.
export function navigate(id) {
  releaseFocus();
  if (location.hash === `#${id}` || hashId() === id) render(id);
  else location.hash = id;
}

export function refreshView(only = null) {
  if (!mounted) return;
  if (only !== null && mounted.id !== only) return;
  if (layerOpen() || typing()) {
    pendingRefresh = true;
    return;
  }
  const refresh = refreshers.get(mounted.root);
  if (refresh) {
    pendingRefresh = false;
    const report = (e) => console.error("не удалось обновить экран:", e);
    try {
      Promise.resolve(refresh()).catch(report);
    } catch (e) {
      report(e);
    }
    return;
  }
  render(mounted.id, true);
}

export function remount() {
  if (mounted) render(mounted.id, true);
}

// The rail of sections is the navigation module's; it is handed in at start, so the two do not
// import each other.
let rail = { build() {}, refresh: async () => {} };

export function refreshRail() {
  return rail.refresh();
}

export function startRouter(defaultView, sectionRail = null) {
  if (sectionRail) rail = sectionRail;
  // Registered at start, not at load, so importing the router alone changes nothing.
  whenLayersGone(() => {
    if (!pendingRefresh) return;
    pendingRefresh = false;
    refreshView();
  });
  document.addEventListener("focusout", () => queueMicrotask(() => {
    if (pendingRefresh && !typing() && !layerOpen()) refreshView();
  }));
  document.addEventListener("keydown", (e) => {
    if (!carriedAt) return;
    const now = performance.now();
    if (now - carriedAt > CARRY_MS) {
      carriedAt = 0;
      return;
    }
    carriedAt = now;
    carried.add(e);
  }, true);
  rail.build();
  window.addEventListener("hashchange", () => {
    const id = hashId();
    if (views.has(id)) render(id);
  });
  const asked = hashId();
  const first = views.has(asked) ? asked : defaultView;
  if (location.hash !== `#${first}`) history.replaceState(history.state, "", `#${first}`);
  render(first);
}
