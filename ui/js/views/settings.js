// The settings section; its screen comes with its own module.
import { t } from "../i18n.js";
import { stubView } from "./stub.js";

export default stubView(t("Настройки"), "sliders");
