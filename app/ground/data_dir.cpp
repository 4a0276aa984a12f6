#include "app/ground/data_dir.hpp"

#include "app/ground/app.hpp"
#include "app/i18n/translate.hpp"

namespace orvane::app {

std::expected<std::filesystem::path, std::string> data_dir(App& app, bool english) {
    if (app.data_dir().empty())
        return std::unexpected(translate_message(english, "не найден каталог данных") + ": no data folder");
    return app.data_dir();
}

}  // namespace orvane::app
