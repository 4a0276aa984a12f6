// A locale that tests choose; ORVANE_FAKE_LOCALE scripts it from outside ("" or unset: none).
#pragma once

#include <optional>
#include <string>

#include "platform/locale.hpp"

namespace orvane::platform {

class FakeLocale final : public Locale {
public:
    explicit FakeLocale(std::optional<std::string> name = std::nullopt) : name_(std::move(name)) {}
    std::optional<std::string> ui_locale() const override { return name_; }
    void set(std::optional<std::string> name) { name_ = std::move(name); }

private:
    std::optional<std::string> name_;
};

FakeLocale fake_locale_from_env();

}  // namespace orvane::platform
