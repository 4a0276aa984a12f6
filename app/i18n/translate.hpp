// Turning a Russian text built at run time (server and storage errors, notices) into English:
// the exact row, then a known prefix before ": ", then the first template row that matches.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/i18n.hpp"

namespace orvane::app {

struct TemplateCapture {
    std::string_view name;
    std::string_view value;
};

// One left-to-right pass of `text` against a template with {name} placeholders: a placeholder
// takes the text up to the first occurrence of the literal after it (the rest when it ends the
// template); an empty capture or any mismatch fails; nothing is retried. Captures are appended
// to `out` (cleared first) and view into `text` and `tmpl`.
bool match_template(std::string_view tmpl, std::string_view text, std::vector<TemplateCapture>& out);

// The captured pairs as fill_placeholders takes them.
std::vector<core::PlaceholderPair> collect_format_args(const std::vector<TemplateCapture>& captures);

// With `english` unset the text comes back unchanged; so does a text no row matches.
std::string translate_message(bool english, std::string_view text);

}  // namespace orvane::app
