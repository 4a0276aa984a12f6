// A break that opens brings the timer forward.
import { listen } from "./api.js";
import { navigate } from "./router.js";

export function startRestScreens() {
  return listen("timer:open", (s) => {
    if (s?.active && !s.paused && !s.awaiting && (s.kind === "break_short" || s.kind === "break_long")) {
      navigate("timer");
    }
  });
}
