// The light markup of note bodies: how a body is cut into lines and kinds, the inline marks inside
// a line, its HTML and plain-text forms, and the small helpers over bodies (titles, check boxes,
// search snippets). Offsets are bytes of UTF-8; length limits count Unicode scalar values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::core {

// ---- Grammar (markup_lines.cpp) ----

enum class MarkupKind : uint8_t { Blank, Heading, HorizontalRule, Check, Bullet, Numbered, Paragraph };

// One classified line; `text` is a view into the line (empty for Blank and HorizontalRule).
struct MarkupLine {
    MarkupKind kind = MarkupKind::Blank;
    uint8_t level = 0;     // Heading: 1..3
    bool checked = false;  // Check
    std::string_view text;
};

// "[label](url)": offsets of the "[" and just past the ")".
struct MarkupLink {
    std::string_view label;
    std::string_view url;
    size_t start = 0;
    size_t end = 0;
};

// A bare http(s) address, trailing punctuation already dropped; [start, end) in the text.
struct BareUrl {
    size_t start = 0;
    size_t end = 0;
};

// A piece of a line cut at backticks. `after_backtick` marks the normal piece that follows an
// unmatched backtick, which is written as a literal character before it.
struct InlinePiece {
    std::string_view text;
    bool code = false;
    bool after_backtick = false;
};

std::vector<std::string_view> markup_lines(std::string_view body);
MarkupLine classify_markup_line(std::string_view line);
std::optional<MarkupLink> find_link(std::string_view text);
std::optional<BareUrl> find_bare_url(std::string_view text);

// Finders for one text searched again and again from offsets that only grow: `next(from)` is
// what find_link / find_bare_url give for the text from `from` on (offsets stay those of the
// whole text). What they learn is kept, so a line full of links or addresses stays linear.
struct LinkFinder {
    explicit LinkFinder(std::string_view t) : text(t) {}
    std::optional<MarkupLink> next(size_t from);

    std::string_view text;
    std::optional<MarkupLink> last;
    bool searched = false;
    size_t close = std::string_view::npos;  // the first "]" after the last "[" tried
    std::vector<uint32_t> paren_match;      // long texts: the ")" of every "("
    size_t refused_from = std::string_view::npos, refused_at = 0;

private:
    size_t closing_paren(size_t q);
    size_t first_refused_char(size_t from);
};

struct BareUrlFinder {
    explicit BareUrlFinder(std::string_view t) : text(t) {}
    std::optional<BareUrl> next(size_t from);

    std::string_view text;
    std::optional<BareUrl> last;
    bool searched = false;
};
// The scheme alone ("http://") is never made a link.
bool is_scheme_only(std::string_view url);
std::vector<InlinePiece> split_code_spans(std::string_view text);

// Alphabetic, or general category Nd, Nl or No.
bool is_letter_or_digit(char32_t c);

// One pass of the emphasis rule for `marker`: each pair's content is written between `open` and
// `close`, the markers dropped. With `keep_nested`, a closer that would cross a tag written by an
// earlier pass is passed over, so the HTML stays well nested.
std::string replace_emphasis_pairs(std::string_view text, std::string_view marker, bool word_bounded,
                                   std::string_view open, std::string_view close, bool keep_nested);

// ---- HTML (markup_html.cpp) ----

// Replaces exactly: " & ' < >
std::string escape_html(std::string_view text);
std::string wrap_emphasis(std::string_view text, std::string_view marker, std::string_view tag, bool word_bounded);
std::string inline_to_html(std::string_view text);
std::string markup_to_html(std::string_view body);

// ---- Plain text (markup_plain.cpp) ----

std::string strip_emphasis(std::string_view text, char marker);
std::string inline_to_plain(std::string_view text);
std::string markup_to_plain(std::string_view body, size_t max_chars);
// One line as a snippet shows it; absent for blank lines and rules.
std::optional<std::string> plain_line_text(std::string_view line);
// All lines' plain texts joined with " · ".
std::string snippet_plain_text(std::string_view text);

// ---- Titles, check boxes, snippets (markup_titles.cpp) ----

struct CheckboxCount {
    uint32_t checked = 0;
    uint32_t total = 0;
};

std::string first_line_text(std::string_view body);
std::string split_note_title(std::string_view body);
CheckboxCount count_checkboxes(std::string_view body);
// Flips check item `n` (numbered as data-n is); absent when the body has no such item.
std::optional<std::string> toggle_checkbox(std::string_view body, uint32_t n);

// U+0001 and U+0002 bracket the matches of a full-text snippet.
std::string strip_snippet_marks(std::string_view text);
// The index folds ё to е; this maps a snippet back onto the item's own letters.
std::string restore_snippet_text(std::string_view snippet, std::string_view item_text);
std::string strip_snippet_title(std::string_view snippet, std::string_view title);

}  // namespace orvane::core
