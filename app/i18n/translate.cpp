#include "app/i18n/translate.hpp"

#include "app/i18n/messages.hpp"

namespace orvane::app {
namespace {

// Rows with placeholders, in table order; the rest never take part in template matching.
const std::vector<const MessagePair*>& template_rows() {
    static const auto rows = [] {
        std::vector<const MessagePair*> v;
        for (const auto& row : message_table())
            if (row.russian.find('{') != std::string_view::npos) v.push_back(&row);
        return v;
    }();
    return rows;
}

}  // namespace

bool match_template(std::string_view tmpl, std::string_view text, std::vector<TemplateCapture>& out) {
    out.clear();
    size_t open = tmpl.find('{');
    if (open == std::string_view::npos) return tmpl == text;
    if (!text.starts_with(tmpl.substr(0, open))) return false;
    size_t pos = open;  // position in text
    while (true) {
        size_t close = tmpl.find('}', open + 1);
        if (close == std::string_view::npos) return false;  // a lone brace is not a placeholder
        std::string_view name = tmpl.substr(open + 1, close - open - 1);
        size_t next_open = tmpl.find('{', close + 1);
        std::string_view literal = tmpl.substr(close + 1, next_open == std::string_view::npos
                                                              ? std::string_view::npos
                                                              : next_open - close - 1);
        std::string_view rest = text.substr(pos);
        if (next_open == std::string_view::npos && literal.empty()) {
            if (rest.empty()) return false;
            out.push_back({name, rest});
            return true;
        }
        size_t found = rest.find(literal);
        // An empty literal between two placeholders "occurs" at once: an empty capture.
        if (found == std::string_view::npos || found == 0) return false;
        out.push_back({name, rest.substr(0, found)});
        if (next_open == std::string_view::npos) return rest.substr(found) == literal;
        pos += found + literal.size();
        open = next_open;
    }
}

std::vector<core::PlaceholderPair> collect_format_args(const std::vector<TemplateCapture>& captures) {
    std::vector<core::PlaceholderPair> pairs;
    pairs.reserve(captures.size());
    for (const auto& c : captures) pairs.emplace_back(c.name, c.value);
    return pairs;
}

std::string translate_message(bool english, std::string_view text) {
    if (!english) return std::string(text);
    if (auto en = lookup_english_message(text)) return std::string(*en);

    if (size_t colon = text.find(": "); colon != std::string_view::npos) {
        if (auto en = lookup_english_message(text.substr(0, colon))) {
            std::string out(*en);
            out.append(text.substr(colon));
            return out;
        }
    }

    std::vector<TemplateCapture> captures;
    for (const MessagePair* row : template_rows()) {
        if (match_template(row->russian, text, captures))
            return core::fill_placeholders(row->english, collect_format_args(captures));
    }
    return std::string(text);
}

}  // namespace orvane::app
