// Note markup as HTML. The front end styles and wires this output by its exact tags and
// attributes, so every element comes from a fixed template and all text is escaped first.
#include <fmt/format.h>

#include "core/markup.hpp"

namespace orvane::core {
namespace {

// Escape, then the strong and emphasis passes, each on the output of the one before.
void append_stretch(std::string& out, std::string_view text) {
    std::string html = escape_html(text);
    html = wrap_emphasis(html, "**", "strong", false);
    html = wrap_emphasis(html, "*", "em", true);
    out.append(wrap_emphasis(html, "_", "em", true));
}

void append_anchor(std::string& out, std::string_view escaped_url, std::string_view label_html) {
    out.append("<a href=\"").append(escaped_url).append("\" data-url=\"").append(escaped_url).append("\">");
    out.append(label_html).append("</a>");
}

// Links and bare addresses, in the order they start, with the stretches between them.
void append_normal_piece(std::string& out, std::string_view text) {
    LinkFinder links(text);
    BareUrlFinder bares(text);
    size_t pos = 0;
    while (true) {
        auto bare = bares.next(pos);
        auto link = links.next(pos);
        if (link && (!bare || link->start < bare->start)) {
            append_stretch(out, text.substr(pos, link->start - pos));
            std::string label;
            append_stretch(label, link->label);
            append_anchor(out, escape_html(link->url), label);
            pos = link->end;
        } else if (!bare) {
            append_stretch(out, text.substr(pos));
            return;
        } else {
            append_stretch(out, text.substr(pos, bare->start - pos));
            std::string e = escape_html(text.substr(bare->start, bare->end - bare->start));
            if (is_scheme_only(e))
                out.append(e);
            else
                append_anchor(out, e, e);
            pos = bare->end;
        }
    }
}

enum class OpenList { None, Bulleted, Numbered };

struct HtmlWriter {
    std::string out;
    std::vector<std::string> pending;  // paragraph lines, already inline HTML
    OpenList list = OpenList::None;
    uint32_t check_n = 0;

    void flush() {
        if (pending.empty()) return;
        out.append("<p>");
        for (size_t i = 0; i < pending.size(); ++i) {
            if (i) out.append("<br>");
            out.append(pending[i]);
        }
        out.append("</p>");
        pending.clear();
    }
    void close() {
        if (list == OpenList::Bulleted) out.append("</ul>");
        if (list == OpenList::Numbered) out.append("</ol>");
        list = OpenList::None;
    }
    void open(OpenList want) {
        flush();
        if (list == want) return;
        close();
        out.append(want == OpenList::Bulleted ? "<ul>" : "<ol>");
        list = want;
    }
};

}  // namespace

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
            case '"': out.append("&quot;"); break;
            case '&': out.append("&amp;"); break;
            case '\'': out.append("&#39;"); break;
            case '<': out.append("&lt;"); break;
            case '>': out.append("&gt;"); break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string wrap_emphasis(std::string_view text, std::string_view marker, std::string_view tag, bool word_bounded) {
    // Built from a named string: GCC 12 at -O3 warns falsely (-Wrestrict) on "<" + a temporary.
    const std::string name(tag);
    std::string open = "<" + name + ">", close = "</" + name + ">";
    return replace_emphasis_pairs(text, marker, word_bounded, open, close, true);
}

std::string inline_to_html(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (const InlinePiece& piece : split_code_spans(text)) {
        if (piece.code) {
            out.append("<code>").append(escape_html(piece.text)).append("</code>");
            continue;
        }
        if (piece.after_backtick) out.push_back('`');
        append_normal_piece(out, piece.text);
    }
    return out;
}

std::string markup_to_html(std::string_view body) {
    HtmlWriter w;
    w.out.reserve(body.size() + body.size() / 4);
    for (std::string_view line : markup_lines(body)) {
        MarkupLine ml = classify_markup_line(line);
        switch (ml.kind) {
            case MarkupKind::Blank:
                w.flush();
                w.close();
                break;
            case MarkupKind::Heading:
                w.flush();
                w.close();
                w.out.append(fmt::format("<h{0}>{1}</h{0}>", ml.level, inline_to_html(ml.text)));
                break;
            case MarkupKind::HorizontalRule:
                w.flush();
                w.close();
                w.out.append("<hr>");
                break;
            case MarkupKind::Check:
                w.open(OpenList::Bulleted);
                w.out.append(fmt::format(R"(<li class="check{}" data-n="{}"><span class="box"></span><span>)",
                                         ml.checked ? " on" : "", w.check_n++));
                w.out.append(inline_to_html(ml.text)).append("</span></li>");
                break;
            case MarkupKind::Bullet:
            case MarkupKind::Numbered:
                w.open(ml.kind == MarkupKind::Bullet ? OpenList::Bulleted : OpenList::Numbered);
                w.out.append("<li>").append(inline_to_html(ml.text)).append("</li>");
                break;
            case MarkupKind::Paragraph:
                // A paragraph line ends a list but joins the lines pending before it.
                w.close();
                w.pending.push_back(inline_to_html(ml.text));
                break;
        }
    }
    w.flush();
    w.close();
    return std::move(w.out);
}

}  // namespace orvane::core
