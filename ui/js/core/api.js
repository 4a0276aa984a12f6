// Every page sends commands and subscribes to events here; a failed command becomes an Error
// with a text the page can show.
import { send, subscribe } from "./bridge.js";
import { t } from "./i18n.js";

export async function invoke(command, args = {}) {
  try {
    return await send(command, args);
  } catch (failure) {
    console.error(`команда ${command} не выполнена:`, failure);
    throw new Error(typeof failure === "string" ? failure : t("внутренняя ошибка"));
  }
}

export function listen(event, handler) {
  return subscribe(event, (delivered) => handler(delivered?.payload));
}

// What the main page's first screen waits for, in one round trip; null when the core cannot answer
// it (each part is then asked on its own, so this failure is not logged).
export async function bootState() {
  try {
    const answer = await send("boot_state", {});
    return answer && typeof answer === "object" ? answer : null;
  } catch {
    return null;
  }
}

// The core tells a service it could not reach as "сервер недоступен: " and the HTTP client's own
// reason, which is English whatever the language ("the server's name was not found"); `invoke`
// has logged it. Forms tell it in the words of the server errors instead.
const UNREACHABLE = /^(сервер недоступен|server unreachable): /;

export function toldError(e) {
  const text = e instanceof Error ? e.message : String(e);
  return UNREACHABLE.test(text) ? t("Нет связи с сервером") : text;
}
