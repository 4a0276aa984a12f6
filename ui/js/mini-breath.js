// The mini window's breathing plate: while a practice runs it takes the window over from the
// clock plate (`clock.hide`, `clock.show`). Until the practices are built it only reads their
// state when the window is shown, and a failed read is written to the console.
import { invoke, listen } from "./api.js";

export async function startBreathPlate({ clock }) {
  const read = () => invoke("meditation_state").catch((e) => console.error("мини-таймер: команда не выполнена", e));
  const failed = (e) => console.error("мини-таймер: команда не выполнена", e);
  await listen("mini:shown", read).catch(failed);
  await listen("mini:hidden", () => clock.show()).catch(failed);
}
