// Statistics and the old collection address; the screens come with their own module.
import { t } from "../i18n.js";
import { stubView } from "./stub.js";

export default stubView(t("Статистика"), "chart");

// Registered but never mounted: the router sends `game` to the profile's appearance.
export const game = stubView(t("Коллекция"), "feather");
