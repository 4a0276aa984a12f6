// The phone's screen-time import: asked at start and whenever the page is shown again; its
// "usage:done" refreshes the results view. On this build the import has nothing to do.
import { invoke, listen } from "../core/api.js";
import { refreshView } from "../core/router.js";

let started = false;

function ingest() {
  return invoke("usage_ingest").catch(() => 0);
}

export function startUsage() {
  if (started) return;
  started = true;
  ingest();
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") ingest();
  });
  listen("usage:done", () => refreshView("results")).catch(() => {});
}
