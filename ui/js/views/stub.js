// A plain screen for a section whose view has not been built yet: its head and an empty panel.
import { screen, head, panel } from "../ui.js";

export function stubView(title, icon) {
  return {
    title,
    icon,
    mount(root) {
      const s = screen();
      s.append(head("", title), panel());
      root.append(s);
    },
  };
}
