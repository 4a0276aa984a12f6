// Draft keeping for any form: the draft comes back when the form opens, is saved as the user
// types, and goes when the form's content is stored for real. Every draft is bound to the profile
// and sign-in the form opened under, so text never lands in another account.
import { invoke } from "./api.js";
import { t } from "./i18n.js";
import { savedState } from "./save-state.js";

const SAVE_DELAY_MS = 250;

const message = (e) => (e instanceof Error ? e.message : String(e));

export function formDraft({ key, fields, parent = null, existing = false }) {
  const node = document.createElement("span");
  node.className = "draft-status fine";
  node.setAttribute("role", "status");
  parent?.append(node);

  let touched = false;
  let dirty = false;
  let active = true;
  let timer = null;
  let chain = Promise.resolve();
  const inputs = Object.entries(fields ?? {});
  const context = invoke("draft_context");
  // An unanswered context fails each action with its own text.
  context.catch(() => {});

  const paint = (text) => {
    if (!active) return;
    delete node.dataset.saved;
    node.textContent = text;
  };
  const paintSaved = () => { if (active) savedState(node); };
  const values = () => Object.fromEntries(inputs.map(([name, field]) => [name, field.value]));
  const same = (a, b) => inputs.every(([name]) => a[name] === b[name]);
  // A new form still as it opened has nothing to keep and nothing to report.
  const initial = values();
  const blank = () => !existing && same(initial, values());
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  // Actions of one form run one after another; a failure does not stop the next.
  const queue = (action, value) => {
    const run = chain.then(async () => {
      const { generation, scope } = await context;
      const args = { generation, scope, key, action };
      if (value !== undefined) args.value = value;
      return invoke("draft_action", args);
    });
    chain = run.catch(() => {});
    return run;
  };

  const save = () => {
    cancel();
    const snapshot = values();
    const empty = blank();
    if (!empty) paint(t("Сохраняем черновик…"));
    queue(empty ? "clear" : "set", empty ? undefined : snapshot).then(
      () => {
        if (same(snapshot, values())) dirty = false;
        paint(blank() ? "" : t("Черновик сохранён на устройстве"));
      },
      (e) => paint(message(e)),
    );
  };

  const onInput = () => {
    touched = true;
    dirty = true;
    delete node.dataset.saved;
    cancel();
    timer = setTimeout(save, SAVE_DELAY_MS);
  };
  const onBlur = () => { if (dirty && active) save(); };
  for (const [, field] of inputs) {
    field.addEventListener("input", onInput);
    field.addEventListener("blur", onBlur);
  }

  if (existing) paintSaved();
  queue("get").then(
    (draft) => {
      if (!active || touched || draft === null || draft === undefined || typeof draft !== "object") return;
      if (existing && Object.entries(draft).every(([name, v]) => fields[name]?.value === v)) return;
      for (const [name, field] of inputs) {
        if (typeof draft[name] !== "string") continue;
        field.value = draft[name];
        field.dispatchEvent(new Event("draft-restored"));
      }
      paint(t("Черновик восстановлен"));
    },
    () => {},
  );

  return {
    node,
    clear() {
      cancel();
      touched = true;
      dirty = false;
      return queue("clear").then(() => (blank() ? paint("") : paintSaved()), (e) => paint(message(e)));
    },
    stop() {
      cancel();
      if (dirty) save();
      active = false;
      for (const [, field] of inputs) {
        field.removeEventListener("input", onInput);
        field.removeEventListener("blur", onBlur);
      }
    },
  };
}
