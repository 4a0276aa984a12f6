// The user's interface locale name ("ru_RU.UTF-8", "en_US"), as the failure report and the
// first-start language choice read it.
#pragma once

#include <optional>
#include <string>

namespace orvane::platform {

class Locale {
public:
    virtual ~Locale() = default;
    // None when no name can be read.
    virtual std::optional<std::string> ui_locale() const = 0;
};

// The first non-empty of LC_ALL, LC_MESSAGES, LANG.
const Locale& environment_locale();

// The same rule over a given lookup, so tests need not change the process environment.
std::optional<std::string> locale_from_env(const char* (*getenv_fn)(const char*));

}  // namespace orvane::platform
