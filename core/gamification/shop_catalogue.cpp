// The shop's goods in shop order, with their English texts beside them.
#include <array>

#include "core/gamification/shop.hpp"

namespace orvane::core {

namespace {

using sv = std::string_view;
using K = GoodKind;

struct GoodRow {
    ShopGood good;
    sv title_en;
    sv hint_en;
};

// A free default of its kind.
constexpr GoodRow free_good(K kind, sv code, sv title, sv hint, sv title_en, sv hint_en) {
    return {{false, 0, std::nullopt, code, title, hint, std::nullopt, kind}, title_en, hint_en};
}
constexpr GoodRow sold(K kind, sv code, uint32_t cost, sv title, sv hint, sv title_en, sv hint_en) {
    return {{true, cost, std::nullopt, code, title, hint, std::nullopt, kind}, title_en, hint_en};
}
constexpr GoodRow sold_from(K kind, sv code, uint32_t cost, uint32_t level, sv title, sv hint, sv title_en,
                            sv hint_en) {
    return {{true, cost, level, code, title, hint, std::nullopt, kind}, title_en, hint_en};
}
// Given by an achievement.
constexpr GoodRow prize(K kind, sv code, sv achievement, sv title, sv hint, sv title_en, sv hint_en) {
    return {{false, 0, std::nullopt, code, title, hint, achievement, kind}, title_en, hint_en};
}

constexpr GoodRow kRows[] = {
    // sky
    free_good(K::sky, "dawn", "Ясное", "небо по умолчанию — цвета фазы", "Clear", "the default sky — phase colours"),
    sold(K::sky, "sunset", 6, "Закатное", "персик и золото над горизонтом", "Sunset", "peach and gold above the horizon"),
    sold(K::sky, "ocean", 8, "Океан", "глубокая синева с бирюзой", "Ocean", "deep blue with turquoise"),
    sold(K::sky, "sakura", 8, "Сакура", "нежно-розовое, как весенний цвет", "Sakura", "soft pink, like spring blossom"),
    sold(K::sky, "meadow", 10, "Луговое", "светлая зелень под голубым", "Meadow", "light green beneath the blue"),
    sold(K::sky, "aurora", 12, "Сияние", "зелёные волны северного сияния", "Aurora", "green waves of the northern lights"),
    sold(K::sky, "storm", 14, "Гроза", "свинцовые тучи и вспышка", "Storm", "leaden clouds and a flash"),
    prize(K::sky, "desert", "early_20", "Пустыня", "охра и белое солнце", "Desert", "ochre and a white sun"),
    prize(K::sky, "winter", "clean_10", "Зимнее", "морозная голубизна и иней", "Winter", "frosty blue and rime"),
    prize(K::sky, "stars", "streak_14", "Звёздное", "тёмная синь, усыпанная звёздами", "Starry", "dark blue strewn with stars"),
    prize(K::sky, "eclipse", "chain_12", "Затмение", "чёрный диск в золотом кольце", "Eclipse", "a black disc in a golden ring"),
    sold(K::sky, "vara", 6, "Полдень", "высокое светлое небо полудня", "Midday", "the high, bright sky of midday"),
    sold(K::sky, "dusk", 7, "Сумеречное", "сизое с последним светом", "Dusk", "dove-grey with the last light"),
    sold(K::sky, "haze", 7, "Дымка", "молочная пелена у горизонта", "Haze", "a milky veil on the horizon"),
    sold(K::sky, "mint", 8, "Мятное", "прохладная мятная зелень", "Mint", "a cool mint green"),
    sold(K::sky, "lilac", 8, "Сиреневое", "мягкий сиреневый вечер", "Lilac", "a soft lilac evening"),
    sold(K::sky, "smoke", 9, "Дымное", "серое, как дым костра", "Smoke", "grey as campfire smoke"),
    sold(K::sky, "coral", 9, "Коралловое", "тёплый коралл и розовое", "Coral", "warm coral and pink"),
    sold(K::sky, "ice", 9, "Ледяное", "бледная сталь и холод", "Ice", "pale steel and cold"),
    sold(K::sky, "tropic", 10, "Тропики", "яркая лазурь и зной", "Tropics", "bright azure and heat"),
    sold(K::sky, "velvet", 12, "Бархат", "глубокий пурпур без звёзд", "Velvet", "deep purple without stars"),
    sold_from(K::sky, "abyss", 18, 15, "Бездна", "чёрно-синее с редкими точками", "Abyss", "black-blue with scattered dots"),
    prize(K::sky, "rainbow", "habits_all_10", "Радуга", "дуга всех цветов после дождя", "Rainbow", "an arc of every colour after rain"),
    prize(K::sky, "crimson", "late_50", "Багровое", "густой красный поздней ночи", "Crimson", "the deep red of late night"),
    prize(K::sky, "polar", "early_50", "Полярное", "розовый свет над снегами", "Polar", "pink light above the snows"),
    prize(K::sky, "harvest", "tasks_100", "Жатва", "янтарное небо над полем", "Harvest", "an amber sky over the field"),
    prize(K::sky, "nebula", "level_30", "Туманность", "фиолетовые облака далёких звёзд", "Nebula", "violet clouds of distant stars"),
    prize(K::sky, "goldrise", "perfect_10", "Золотой восход", "солнце встаёт в чистом золоте", "Golden Sunrise", "the sun rises in pure gold"),

    // palette
    free_good(K::palette, "terra", "Терракота", "цвет фокуса, как он есть", "Terracotta", "the colour of focus, as it is"),
    free_good(K::palette, "salvia", "Шалфей", "цвет короткого перерыва, как он есть", "Salvia", "the colour of the short break, as it is"),
    free_good(K::palette, "lagoon", "Лагуна", "цвет долгого перерыва, как он есть", "Lagoon", "the colour of the long break, as it is"),
    sold(K::palette, "plum", 8, "Слива", "густой лиловый", "Plum", "a dense lilac"),
    sold(K::palette, "berry", 8, "Ягода", "спелый брусничный", "Berry", "a ripe lingonberry red"),
    sold(K::palette, "honey", 8, "Мёд", "тёплый медовый жёлтый", "Honey", "a warm honey yellow"),
    sold(K::palette, "pine", 10, "Сосна", "тёмная хвойная зелень", "Pine", "a dark needle green"),
    sold(K::palette, "teal", 10, "Бирюза", "глубокий сине-зелёный", "Teal", "a deep blue-green"),
    sold(K::palette, "iris", 12, "Ирис", "холодный синий с фиолетом", "Iris", "a cool blue with violet"),
    sold(K::palette, "ash", 6, "Пепел", "спокойный серый", "Ash", "a calm grey"),
    prize(K::palette, "ember", "late_20", "Уголь", "тлеющий, глухой красный", "Ember", "a smouldering, muted red"),
    prize(K::palette, "frost", "streak_30", "Иней", "белёсый ледяной голубой", "Frost", "a whitish icy blue"),
    sold(K::palette, "rose", 8, "Роза", "приглушённый розовый", "Rose", "a muted pink"),
    sold(K::palette, "amber", 8, "Янтарь", "медово-оранжевый", "Amber", "a honeyed orange"),
    sold(K::palette, "olive", 8, "Олива", "сухой зелёный", "Olive", "a dry green"),
    sold(K::palette, "jade", 10, "Нефрит", "мягкий каменный зелёный", "Jade", "a soft stone green"),
    sold(K::palette, "cobalt", 10, "Кобальт", "насыщенный синий", "Cobalt", "a saturated blue"),
    sold(K::palette, "violet", 12, "Фиалка", "яркий фиолетовый", "Violet", "a bright violet"),
    sold(K::palette, "clay", 6, "Глина", "рыжевато-бурый", "Clay", "a reddish brown"),
    sold(K::palette, "slate", 6, "Сланец", "серо-синий камень", "Slate", "a grey-blue stone"),
    prize(K::palette, "midnight", "late_100", "Полночь", "почти чёрный синий", "Midnight", "an almost black blue"),
    prize(K::palette, "verdant", "habit_30", "Зелень", "сочная весенняя трава", "Verdant", "lush spring grass"),
    prize(K::palette, "copper", "tokens_100", "Медь", "начищенная медь", "Copper", "polished copper"),
    prize(K::palette, "orchid", "quests_50", "Орхидея", "розово-лиловый цветок", "Orchid", "a pink-lilac bloom"),

    // portrait
    free_good(K::portrait, "own", "Свой снимок", "снимок или инициалы, как было", "Own Picture", "a photo or initials, as it was"),
    sold(K::portrait, "fox", 8, "Лиса", "рыжая и себе на уме", "Fox", "red and keeps its own counsel"),
    sold(K::portrait, "cat", 8, "Кот", "гуляет сам по себе", "Cat", "walks by itself"),
    sold(K::portrait, "hedgehog", 8, "Ёж", "колючий, но добрый", "Hedgehog", "prickly but kind"),
    sold(K::portrait, "hare", 8, "Заяц", "уши торчком, лапы наготове", "Hare", "ears up, paws at the ready"),
    sold(K::portrait, "frog", 6, "Лягушка", "квакает о главном", "Frog", "croaks about what matters"),
    sold(K::portrait, "bear", 10, "Медведь", "неспешный и основательный", "Bear", "unhurried and thorough"),
    sold(K::portrait, "raccoon", 10, "Енот", "всё перемоет и разложит", "Raccoon", "washes and sorts everything"),
    sold(K::portrait, "wolf", 10, "Волк", "держится своей тропы", "Wolf", "keeps to its own trail"),
    prize(K::portrait, "lark", "early_10", "Жаворонок", "тем, кто встаёт до восьми", "Lark", "for those who rise before eight"),
    prize(K::portrait, "owl", "late_10", "Сова", "тем, кто работает после десяти вечера", "Owl", "for those who work after ten at night"),
    prize(K::portrait, "deer", "perfect_5", "Олень", "за пять дней на сотку", "Deer", "for five perfect days"),
    prize(K::portrait, "crane", "level_20", "Журавль", "за двадцатый уровень", "Crane", "for level twenty"),
    sold(K::portrait, "mouse", 6, "Мышь", "маленькая, но упорная", "Mouse", "small but stubborn"),
    sold(K::portrait, "sparrow", 6, "Воробей", "бойкий и вездесущий", "Sparrow", "lively and everywhere"),
    sold(K::portrait, "magpie", 6, "Сорока", "всё блестящее — в гнездо", "Magpie", "everything shiny goes to the nest"),
    sold(K::portrait, "squirrel", 8, "Белка", "запасливая хлопотунья", "Squirrel", "a thrifty busybody"),
    sold(K::portrait, "badger", 8, "Барсук", "любит порядок в норе", "Badger", "likes order in its burrow"),
    sold(K::portrait, "beaver", 8, "Бобр", "строит без выходных", "Beaver", "builds without days off"),
    sold(K::portrait, "otter", 8, "Выдра", "работает играючи", "Otter", "works as if at play"),
    sold(K::portrait, "goat", 8, "Коза", "упрямо лезет в гору", "Goat", "stubbornly climbs uphill"),
    sold(K::portrait, "boar", 10, "Кабан", "прёт напролом", "Boar", "charges straight ahead"),
    sold(K::portrait, "lynx", 10, "Рысь", "терпеливо ждёт момента", "Lynx", "patiently waits for the moment"),
    sold(K::portrait, "moose", 10, "Лось", "спокойная сила", "Moose", "calm strength"),
    prize(K::portrait, "heron", "rest_20", "Цапля", "за двадцать долгих перерывов до конца", "Heron", "for twenty long breaks taken to the end"),
    prize(K::portrait, "swan", "perfect_20", "Лебедь", "за двадцать дней на сотку", "Swan", "for twenty perfect days"),
    prize(K::portrait, "eagle", "level_30", "Орёл", "за тридцатый уровень", "Eagle", "for level thirty"),
    prize(K::portrait, "bat", "late_100", "Летучая мышь", "за сотню ночных отрезков", "Bat", "for a hundred night blocks"),
    prize(K::portrait, "rooster", "early_100", "Петух", "за сотню утренних отрезков", "Rooster", "for a hundred morning blocks"),
    prize(K::portrait, "tortoise", "streak_90", "Черепаха", "за девяносто дней серии", "Tortoise", "for ninety days of streak"),

    // frame
    free_good(K::frame, "plain", "Без рамки", "как было", "No Frame", "as it was"),
    sold(K::frame, "gold", 6, "Золотая", "тонкий золотой ободок", "Gold", "a thin golden rim"),
    sold(K::frame, "sage", 6, "Шалфейная", "мягкий зелёный ободок", "Sage", "a soft green rim"),
    sold(K::frame, "rays", 15, "Лучи", "аватар в солнечных лучах", "Rays", "the avatar in sunbeams"),
    prize(K::frame, "laurel", "perfect_1", "Лавровый", "рамка за первую сотку", "Laurel", "a frame for the first perfect day"),
    sold(K::frame, "bronze", 5, "Бронзовая", "тёплый бронзовый ободок", "Bronze", "a warm bronze rim"),
    sold(K::frame, "silver", 6, "Серебряная", "холодный серебряный ободок", "Silver", "a cool silver rim"),
    sold(K::frame, "dotted", 6, "Пунктир", "ободок из точек", "Dotted", "a rim of dots"),
    sold(K::frame, "double", 7, "Двойная", "два тонких кольца", "Double", "two thin rings"),
    sold(K::frame, "ivy", 8, "Плющ", "вьющиеся листья по кругу", "Ivy", "climbing leaves all round"),
    sold(K::frame, "hoar", 8, "Изморозь", "ледяные иглы по краю", "Hoarfrost", "icy needles along the edge"),
    sold(K::frame, "twilight", 8, "Сумеречная", "переход от синего к лиловому", "Twilight", "a fade from blue to lilac"),
    sold(K::frame, "neon", 10, "Неон", "светящийся контур", "Neon", "a glowing outline"),
    prize(K::frame, "blaze", "chain_20", "Пламя", "огненный ободок за двадцать фокусов подряд", "Blaze", "a fiery rim for twenty focus blocks in a row"),
    prize(K::frame, "oak", "streak_180", "Дубовая", "дубовые листья за полгода серии", "Oak", "oak leaves for half a year of streak"),
    prize(K::frame, "stellar", "level_50", "Звёздная", "кольцо из звёзд за пятидесятый уровень", "Stellar", "a ring of stars for level fifty"),

    // sun
    free_good(K::sun, "simple", "Без украшений", "солнце днём, луна ночью — как было", "Unadorned", "sun by day, moon by night — as it was"),
    sold(K::sun, "beams", 8, "Лучистое", "длинные острые лучи", "Beams", "long, sharp rays"),
    sold(K::sun, "crescent", 8, "Полумесяц", "тонкий серп рядом с солнцем", "Crescent", "a thin sickle beside the sun"),
    sold(K::sun, "ringed", 10, "С кольцом", "кольцо, как у Сатурна", "Ringed", "a ring like Saturn's"),
    sold_from(K::sun, "comet", 12, 10, "Комета", "хвост против хода", "Comet", "a tail against the motion"),
    sold_from(K::sun, "twin", 14, 10, "Двойное", "два светила рядом", "Twin", "two lights side by side"),
    prize(K::sun, "nova", "focus_500", "Сверхновая", "ореол вдвое шире", "Supernova", "a halo twice as wide"),
    prize(K::sun, "lantern", "late_30", "Фонарь", "тёплый свет, как у лампы", "Lantern", "a warm light, like a lamp's"),

    // meadow
    free_good(K::meadow, "lug", "Луг", "холмы, пруд и тропа — как было", "Meadow", "hills, a pond and a path — as it was"),
    sold(K::meadow, "birch", 10, "Берёзовая роща", "белые стволы и светлая листва", "Birch Grove", "white trunks and light leaves"),
    sold(K::meadow, "river", 10, "Река", "излучина с песчаной отмелью", "River", "a bend with a sandy shoal"),
    sold(K::meadow, "bor", 12, "Бор", "сосны на песчаных холмах", "Pine Forest", "pines on sandy hills"),
    sold(K::meadow, "steppe", 12, "Степь", "ковыль до самого горизонта", "Steppe", "feather grass to the horizon"),
    sold_from(K::meadow, "valley", 14, 10, "Горная долина", "снежные вершины над озером", "Mountain Valley", "snowy peaks above a lake"),
    sold_from(K::meadow, "marsh", 14, 10, "Болото", "кочки, камыш и туман", "Marsh", "tussocks, reeds and mist"),
    prize(K::meadow, "tundra", "diary_50", "Тундра", "мох, снег и низкое небо", "Tundra", "moss, snow and a low sky"),

    // chime
    free_good(K::chime, "classic", "Классика", "ля → ре, как было", "Classic", "A → D, as it was"),
    sold(K::chime, "bell", 4, "Колокольчик", "высокий, с призвуком", "Bell", "high, with an overtone"),
    sold(K::chime, "wood", 4, "Дерево", "сухой стук деревяшек", "Wood", "a dry knock of wooden blocks"),
    sold(K::chime, "drop", 4, "Капля", "звонкая капля в воду", "Drop", "a ringing drop into water"),
    sold(K::chime, "bird", 6, "Птичка", "короткая трель", "Bird", "a short trill"),
    sold(K::chime, "bowl", 6, "Чаша", "долгий гул поющей чаши", "Bowl", "the long hum of a singing bowl"),
    sold(K::chime, "bugle", 6, "Горн", "бодрый сигнал подъёма", "Bugle", "a brisk wake-up call"),
    sold(K::chime, "harp", 8, "Арфа", "переливчатый перебор", "Harp", "a shimmering run of strings"),
    prize(K::chime, "owlcall", "late_20", "Совиный зов", "два низких «у-ху»", "Owl Call", "two low “hoo-hoo”s"),
    prize(K::chime, "larksong", "early_20", "Песня жаворонка", "звонкая утренняя трель", "Larksong", "a bright morning trill"),

    // badge
    free_good(K::badge, "none", "Без знака", "имя как есть", "No Badge", "the name as it is"),
    sold(K::badge, "leaf", 5, "Лист", "зелёный росток после имени", "Leaf", "a green sprout after the name"),
    sold(K::badge, "star", 5, "Звезда", "маленькая звезда после имени", "Star", "a little star after the name"),
    sold(K::badge, "flame", 5, "Огонёк", "язычок пламени после имени", "Flame", "a tongue of flame after the name"),
    sold(K::badge, "moon", 5, "Луна", "серп луны после имени", "Moon", "a crescent moon after the name"),
    sold(K::badge, "target", 5, "Мишень", "яблочко после имени", "Target", "a bullseye after the name"),
    sold(K::badge, "cup", 8, "Кубок", "кубок после имени", "Cup", "a cup after the name"),
    prize(K::badge, "wreath", "tasks_50", "Венок", "лавр за полсотни дел", "Wreath", "laurel for fifty tasks"),
    prize(K::badge, "crown", "level_20", "Корона", "корона за двадцатый уровень", "Crown", "a crown for level twenty"),

    // consumable
    sold(K::consumable, "boost", 4, "Удвоитель опыта", "следующий чистый отрезок даёт вдвое больше XP", "XP Doubler", "the next clean block gives double XP"),
    sold(K::consumable, "long_hold", 3, "Долгий чай", "сегодня цепочка ждёт 15 минут, а не 5", "Long Tea", "today the chain waits 15 minutes instead of 5"),
    sold(K::consumable, "mend", 2, "Склейка цепочки", "покупается в диалоге «Стоп» — следующий обрыв не рвёт", "Chain Mend", "bought in the “Stop” dialog — the next break doesn't tear the chain"),
    sold(K::consumable, "reroll", 4, "Другие квесты", "заменить сегодняшние квесты другими из пула — раз в день", "Other Quests", "swap today's quests for others from the pool — once a day"),
    sold(K::consumable, "quest_done", 6, "Зачёт квеста", "первый незакрытый квест дня засчитывается с наградой — раз в день", "Quest Credit", "the first open quest of the day is credited with its reward — once a day"),
    sold(K::consumable, "token_double", 4, "Двойной жетон", "следующий чистый отрезок платит два жетона", "Double Token", "the next clean block pays two tokens"),
    sold(K::consumable, "habit_pass", 3, "Пропуск привычек", "сегодняшний день не рвёт серии неотмеченных привычек", "Habit Pass", "today doesn't break the streaks of unmarked habits"),
    sold(K::consumable, "xp_boost", 5, "Крепкий чай", "следующий чистый отрезок даёт +15 XP", "Strong Tea", "the next clean block gives +15 XP"),
    sold(K::consumable, "double_goal", 5, "Двойная норма", "премия за дневную норму сегодня 50 XP вместо 25", "Double Goal", "today's daily goal bonus is 50 XP instead of 25"),
    sold(K::consumable, "big_break", 4, "Щедрый перерыв", "сегодня в перерыве можно потратить до 5 жетонов", "Generous Break", "today you can spend up to 5 tokens during a break"),

    // unlock
    sold(K::unlock, "custom_title", 15, "Своё звание", "назовите себя как угодно — вместо звания уровня", "Your Own Title", "call yourself anything — instead of the level title"),
    sold(K::unlock, "big_pack", 15, "Долгая пачка", "пачка до четырёх жетонов — сорок минут за раз", "Long Pack", "a pack of up to four tokens — forty minutes at once"),
    sold(K::unlock, "fourth_quest", 18, "Четвёртый квест", "каждый день четыре квеста вместо трёх", "Fourth Quest", "four quests a day instead of three"),
    sold_from(K::unlock, "two_mends", 20, 10, "Двойная склейка", "цепочку можно клеить дважды в день", "Double Mend", "the chain can be mended twice a day"),
    sold_from(K::unlock, "third_freeze", 25, 15, "Третья заморозка", "запас заморозок серии до трёх", "Third Freeze", "up to three streak freezes in stock"),
    sold_from(K::unlock, "fifth_rank", 30, 20, "Пятый ранг", "предмет на полке можно поднять до пятого ранга", "Fifth Rank", "an item on the shelf can be raised to the fifth rank"),
};

constexpr size_t kGoodCount = std::size(kRows);
static_assert(kGoodCount == 149);

constexpr auto kGoods = [] {
    std::array<ShopGood, kGoodCount> out{};
    for (size_t i = 0; i < kGoodCount; ++i) out[i] = kRows[i].good;
    return out;
}();

constexpr auto kGoodsEn = [] {
    std::array<ShopGoodText, kGoodCount> out{};
    for (size_t i = 0; i < kGoodCount; ++i) out[i] = {kRows[i].good.code, kRows[i].title_en, kRows[i].hint_en};
    return out;
}();

}  // namespace

std::span<const ShopGood> shop_catalogue() { return kGoods; }
std::span<const ShopGoodText> shop_catalogue_en() { return kGoodsEn; }

}  // namespace orvane::core
