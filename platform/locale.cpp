// The locale from the environment variables POSIX gives the messages category.
#include "platform/locale.hpp"

#include <cstdlib>

namespace orvane::platform {

std::optional<std::string> locale_from_env(const char* (*getenv_fn)(const char*)) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv_fn(name);
        if (value != nullptr && *value != '\0') return std::string(value);
    }
    return std::nullopt;
}

namespace {

const char* process_getenv(const char* name) { return std::getenv(name); }

class EnvironmentLocale final : public Locale {
public:
    std::optional<std::string> ui_locale() const override { return locale_from_env(&process_getenv); }
};

}  // namespace

const Locale& environment_locale() {
    static const EnvironmentLocale locale;
    return locale;
}

}  // namespace orvane::platform
