#include <gtest/gtest.h>

#include "core/markup.hpp"

using namespace orvane::core;

namespace {

struct Case {
    std::string_view in, want;
};

TEST(MarkupHtml, EscapesExactlyFiveCharacters) {
    EXPECT_EQ(escape_html("\"&'<>"), "&quot;&amp;&#39;&lt;&gt;");
    EXPECT_EQ(escape_html("a`b/=;ё"), "a`b/=;ё");
}

TEST(MarkupHtml, RendersBodies) {
    Case cases[] = {
        {"", ""},
        {"\n  \n\t\n", ""},
        {"a\nb", "<p>a<br>b</p>"},
        {"a\n\nb", "<p>a</p><p>b</p>"},
        {"- [ ] a\n- b\n1. c",
         R"~(<ul><li class="check" data-n="0"><span class="box"></span><span>a</span></li><li>b</li></ul><ol><li>c</li></ol>)~"},
        {"- [x] a\ntext\n* [ ] b",
         R"~(<ul><li class="check on" data-n="0"><span class="box"></span><span>a</span></li></ul><p>text</p>)~"
         R"~(<ul><li class="check" data-n="1"><span class="box"></span><span>b</span></li></ul>)~"},
        {"# a *b*", "<h1>a <em>b</em></h1>"},
        {"## two\n### three", "<h2>two</h2><h3>three</h3>"},
        {"---", "<hr>"},
        {"`<i>`", "<p><code>&lt;i&gt;</code></p>"},
        {"see https://h.example/x.",
         R"~(<p>see <a href="https://h.example/x" data-url="https://h.example/x">https://h.example/x</a>.</p>)~"},
        {"[a & b](https://h.example/?x=1&y=2)",
         R"~(<p><a href="https://h.example/?x=1&amp;y=2" data-url="https://h.example/?x=1&amp;y=2">a &amp; b</a></p>)~"},
        {"http://", "<p>http://</p>"},
        {"http://. x", "<p>http://. x</p>"},
        {"**bold [l](https://h.example) end**",
         R"~(<p>**bold <a href="https://h.example" data-url="https://h.example">l</a> end**</p>)~"},
        // The counter runs over the whole body; headings and paragraphs do not reset it.
        {"- [ ] a\n# h\n- [x] b",
         R"~(<ul><li class="check" data-n="0"><span class="box"></span><span>a</span></li></ul><h1>h</h1>)~"
         R"~(<ul><li class="check on" data-n="1"><span class="box"></span><span>b</span></li></ul>)~"},
        // A numbered item closes the bulleted list and the reverse; numbers are not rendered.
        {"7. a\n- b\n3. c", "<ol><li>a</li></ol><ul><li>b</li></ul><ol><li>c</li></ol>"},
        {"- b\nc\nd", "<ul><li>b</li></ul><p>c<br>d</p>"},
        {"a\r\nb\r\n", "<p>a<br>b</p>"},
    };
    for (const auto& c : cases) EXPECT_EQ(markup_to_html(c.in), c.want) << c.in;
}

TEST(MarkupHtml, RendersInlineMarks) {
    Case cases[] = {
        {"a**b**c", "a<strong>b</strong>c"},
        {"*a* and _b_", "<em>a</em> and <em>b</em>"},
        {"snake_case_name 2*3*4", "snake_case_name 2*3*4"},
        {"**a *b* c**", "<strong>a <em>b</em> c</strong>"},
        {"a `b", "a `b"},
        {"``", "<code></code>"},
        {"`*a*` *b*", "<code>*a*</code> <em>b</em>"},
        {"`[l](https://h.example)`", "<code>[l](https://h.example)</code>"},
        {"[**b**](https://h.example)", R"~(<a href="https://h.example" data-url="https://h.example"><strong>b</strong></a>)~"},
        {"[w](https://h.example/a_(b))",
         R"~(<a href="https://h.example/a_(b)" data-url="https://h.example/a_(b)">w</a>)~"},
        {"https://h.example/a [b](https://h.example/b)",
         R"~(<a href="https://h.example/a" data-url="https://h.example/a">https://h.example/a</a> )~"
         R"~(<a href="https://h.example/b" data-url="https://h.example/b">b</a>)~"},
        {"x https://h.example/it's", R"~(x <a href="https://h.example/it&#39;s" data-url="https://h.example/it&#39;s">https://h.example/it&#39;s</a>)~"},
        {"(https://h.example/c).", R"~((<a href="https://h.example/c" data-url="https://h.example/c">https://h.example/c</a>).)~"},
        {"_https://h.example/a_", R"~(_<a href="https://h.example/a_" data-url="https://h.example/a_">https://h.example/a_</a>)~"},
        {"HTTPS://h.example", "HTTPS://h.example"},
        {"<script>alert(\"x\")</script>", "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"},
        {"[x](javascript:alert(1))", "[x](javascript:alert(1))"},
        {"a&amp;b", "a&amp;amp;b"},
    };
    for (const auto& c : cases) EXPECT_EQ(inline_to_html(c.in), c.want) << c.in;
}

TEST(MarkupHtml, EmphasisNeverCrossesAnEarlierTag) {
    // The strong pair of "a **b" leaves a literal "**" on each side of its closing tag; an em pair
    // built from those would close outside <strong> and break the nesting.
    EXPECT_EQ(markup_to_html("**a **b** c**"), "<p><strong>a **b</strong> c**</p>");
    EXPECT_EQ(wrap_emphasis("<strong>a *b</strong> c*", "*", "em", true), "<strong>a *b</strong> c*");
    EXPECT_EQ(wrap_emphasis("*<strong>a</strong>*", "*", "em", true), "<em><strong>a</strong></em>");
}

}  // namespace
