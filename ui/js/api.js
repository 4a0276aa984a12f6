// The one meeting point with the core: every page sends commands and subscribes to events here.
import { t } from "./i18n.js";

// Kept as it stood when the module was first evaluated.
const host = globalThis.__ORVANE__;

export async function invoke(command, args = {}) {
  try {
    return await host.core.invoke(command, args);
  } catch (failure) {
    console.error(`команда ${command} не выполнена:`, failure);
    throw new Error(typeof failure === "string" ? failure : t("внутренняя ошибка"));
  }
}

export function listen(event, handler) {
  return host.event.listen(event, (delivered) => handler(delivered?.payload));
}

// What the main page's first screen waits for, in one round trip; null when the core cannot answer
// it (each part is then asked on its own, so this failure is not logged).
export async function bootState() {
  try {
    const answer = await host.core.invoke("boot_state", {});
    return answer && typeof answer === "object" ? answer : null;
  } catch {
    return null;
  }
}
