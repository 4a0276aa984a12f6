#include <gtest/gtest.h>

#include <map>

#include "platform/address_bar.hpp"

using namespace orvane::platform;

namespace {

struct FakeNode {
    std::string role;  // "entry", "document" or anything else
    std::map<std::string, std::string> attrs;
    std::vector<size_t> kids;
    std::optional<size_t> parent;
};

struct FakeTree final : AccessibleTree {
    std::vector<FakeNode> nodes;
    size_t add(std::optional<size_t> parent, std::string role, std::map<std::string, std::string> attrs = {}) {
        nodes.push_back(FakeNode{std::move(role), std::move(attrs), {}, parent});
        if (parent) nodes[*parent].kids.push_back(nodes.size() - 1);
        return nodes.size() - 1;
    }
    std::optional<std::vector<Node>> children(Node n) override { return nodes[n].kids; }
    std::optional<Node> parent(Node n) override { return nodes[n].parent; }
    bool is_entry(Node n) override { return nodes[n].role == "entry"; }
    bool is_document(Node n) override { return nodes[n].role == "document"; }
    std::string attribute(Node n, const std::string& k) override {
        auto it = nodes[n].attrs.find(k);
        return it == nodes[n].attrs.end() ? "" : it->second;
    }
};

}  // namespace

TEST(AddressBar, ClassIdFallbackAndPageFields) {
    {  // the class wins over an earlier plain entry
        FakeTree t;
        const size_t frame = t.add(std::nullopt, "frame");
        const size_t tools = t.add(frame, "panel");
        t.add(tools, "entry");
        const size_t bar = t.add(tools, "entry", {{"class", "OmniboxViewViews"}});
        EXPECT_EQ(find_address_bar(t, frame), bar);
    }
    {  // the id, even below a page's fields
        FakeTree t;
        const size_t frame = t.add(std::nullopt, "frame");
        const size_t doc = t.add(frame, "document");
        t.add(doc, "entry");
        const size_t bar = t.add(frame, "entry", {{"id", "urlbar-input"}});
        EXPECT_EQ(find_address_bar(t, frame), bar);
    }
    {  // fallback: the first entry outside any page
        FakeTree t;
        const size_t frame = t.add(std::nullopt, "frame");
        const size_t bar = t.add(t.add(frame, "toolbar"), "entry");
        t.add(frame, "entry");
        EXPECT_EQ(find_address_bar(t, frame), bar);
    }
    {  // only a page field: unread, and no other entry is looked for
        FakeTree t;
        const size_t frame = t.add(std::nullopt, "frame");
        t.add(t.add(t.add(frame, "document"), "section"), "entry");
        t.add(frame, "entry");
        EXPECT_EQ(find_address_bar(t, frame), std::nullopt);
    }
    {  // empty tree
        FakeTree t;
        EXPECT_EQ(find_address_bar(t, t.add(std::nullopt, "frame")), std::nullopt);
    }
}

TEST(AddressBar, DocumentBeyondThirtyTwoStepsIsNotSeen) {
    for (int depth : {31, 33}) {
        FakeTree t;
        const size_t frame = t.add(std::nullopt, "frame");
        size_t at = t.add(frame, "document");
        for (int i = 0; i < depth; ++i) at = t.add(at, "section");
        const size_t entry = t.add(at, "entry");
        // 31 sections: the document is the 32nd parent; 33: it lies beyond the walk.
        EXPECT_EQ(find_address_bar(t, frame), depth == 31 ? std::nullopt : std::optional<size_t>(entry)) << depth;
    }
}
