#include "core/json_checked.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace orvane::core {

using Json = nlohmann::ordered_json;

std::string CheckedJson::where(size_t offset) const {
    if (offset > text.size()) offset = text.size();
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return fmt::format(" at line {}, column {}", line, offset - line_start);
}

std::string json_pointer_child(std::string_view parent, std::string_view name) {
    std::string out(parent);
    out += '/';
    for (char c : name) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
    return out;
}

std::string unknown_member_text(std::string_view key, std::string_view record) {
    const bool plain = !key.empty() && key.size() <= 40 && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!plain) return fmt::format("unknown field of record {}", record);
    return fmt::format("unknown field `{}` of record {}", key, record);
}

std::string json_kind(const Json& v) {
    if (v.is_boolean()) return "boolean";
    if (v.is_number_float()) return fmt::format("floating point `{}`", v.dump());
    if (v.is_number()) return fmt::format("integer `{}`", v.dump());
    if (v.is_string()) return fmt::format("string {}", v.dump(-1, ' ', false, Json::error_handler_t::replace));
    return v.type_name();
}

namespace {

constexpr size_t kMaxStoredDepth = 512;

// A byte iterator that counts what the parser has taken, so each event knows where it stands.
struct CountingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    size_t* taken = nullptr;

    reference operator*() const { return *p; }
    CountingIterator& operator++() {
        ++p;
        if (taken) ++*taken;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const CountingIterator& o) const { return p == o.p; }
};

class Builder {
public:
    Builder(CheckedJson& out, size_t max_depth) : out_(out), max_depth_(max_depth) {}

    bool null() { return put(Json(nullptr), taken_); }
    bool boolean(bool v) { return put(Json(v), taken_); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v), number_end()); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v), number_end()); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v), number_end()); }
    bool string(Json::string_t& v) { return put(Json(std::move(v)), taken_); }
    bool binary(Json::binary_t&) { return false; }  // never produced by the text parser

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& name) {
        Frame& f = stack_.back();
        if (!f.names.insert(name).second) {
            error_ = fmt::format("duplicate field `{}`{}", name, out_.where(taken_));
            return false;
        }
        f.pending_key = std::move(name);
        out_.key_end[json_pointer_child(f.path, f.pending_key)] = taken_;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        std::string_view what = ex.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
        if (auto close = what.find("] "); what.starts_with("[json.exception.") && close != std::string_view::npos)
            what.remove_prefix(close + 2);
        error_ = std::string(what);
        return false;
    }

    std::string take_error() { return std::move(error_); }
    size_t* taken() { return &taken_; }

private:
    struct Frame {
        Json* node;
        std::string path;
        std::string pending_key;
        std::unordered_set<std::string> names;
    };

    // The parser reads one byte past a number to see where it ends.
    size_t number_end() const {
        if (taken_ > 0 && taken_ <= out_.text.size()) {
            char c = out_.text[taken_ - 1];
            if (c < '0' || c > '9') return taken_ - 1;
        }
        return taken_;
    }

    // Where the next value goes, and its pointer.
    std::pair<Json*, std::string> slot() {
        if (stack_.empty()) return {&out_.value, std::string()};
        Frame& f = stack_.back();
        if (f.node->is_array()) {
            std::string path = json_pointer_child(f.path, std::to_string(f.node->size()));
            f.node->push_back(nullptr);
            return {&f.node->back(), std::move(path)};
        }
        std::string path = json_pointer_child(f.path, f.pending_key);
        Json* node = &(*f.node)[f.pending_key];
        return {node, std::move(path)};
    }

    bool put(Json v, size_t end) {
        auto [node, path] = slot();
        *node = std::move(v);
        out_.value_end[std::move(path)] = end;
        return true;
    }

    bool open(Json empty) {
        // Every level keeps its pointer, so memory grows with the square of the depth; stored
        // views and notifications nest a handful of levels.
        if (stack_.size() >= kMaxStoredDepth) {
            error_ = fmt::format("nesting deeper than {} levels{}", kMaxStoredDepth, out_.where(taken_));
            return false;
        }
        if (stack_.size() >= max_depth_) {
            error_ = fmt::format("recursion limit exceeded{}", out_.where(taken_));
            return false;
        }
        auto [node, path] = slot();
        *node = std::move(empty);
        stack_.push_back(Frame{node, std::move(path), {}, {}});
        return true;
    }

    bool close() {
        out_.value_end[stack_.back().path] = taken_;
        stack_.pop_back();
        return true;
    }

    CheckedJson& out_;
    size_t max_depth_;
    std::vector<Frame> stack_;
    size_t taken_ = 0;
    std::string error_;
};

// The value of a text without the places of its values: what the checked reader builds when it
// accepts the text, and false wherever it would refuse it (bad syntax, trailing text, a member
// given twice, nesting past the limit).
class PlainBuilder {
public:
    explicit PlainBuilder(size_t max_depth) : max_depth_(max_depth) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
    bool string(Json::string_t& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) {
        Json* node = open(Json::value_t::object);
        if (node == nullptr) return false;
        // Records have a handful of members: room for them up front spares the copies of growth.
        node->get_ref<Json::object_t&>().reserve(8);
        names_.emplace_back();
        return true;
    }
    bool start_array(std::size_t) { return open(Json::value_t::array) != nullptr; }
    bool end_object() {
        names_.pop_back();
        stack_.pop_back();
        return true;
    }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    bool key(Json::string_t& name) {
        std::vector<std::string>& seen = names_.back();
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) return false;
        seen.push_back(name);
        pending_ = &(*stack_.back())[name];
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Json take() { return std::move(root_); }

private:
    Json* slot() {
        if (stack_.empty()) return &root_;
        Json& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(nullptr);
            return &top.back();
        }
        return pending_;
    }
    bool put(Json v) {
        *slot() = std::move(v);
        return true;
    }
    Json* open(Json::value_t kind) {
        if (stack_.size() >= max_depth_) return nullptr;
        Json* node = slot();
        *node = Json(kind);
        stack_.push_back(node);
        return node;
    }

    size_t max_depth_;
    Json root_;
    std::vector<Json*> stack_;
    std::vector<std::vector<std::string>> names_;
    Json* pending_ = nullptr;
};

}  // namespace

std::expected<CheckedJson, std::string> read_checked_json(std::string_view text, size_t max_depth) {
    CheckedJson out;
    out.text = text;
    // The parser would pass over a byte-order mark; stored text never starts with one.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(fmt::format("expected value{}", out.where(1)));
    Builder builder(out, max_depth);
    CountingIterator first{text.data(), builder.taken()};
    CountingIterator last{text.data() + text.size(), nullptr};
    bool ok = false;
    try {
        ok = Json::sax_parse(first, last, &builder);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (!ok) {
        std::string error = builder.take_error();
        return std::unexpected(error.empty() ? std::string("unreadable JSON") : error);
    }
    return out;
}

std::optional<Json> read_plain_json(std::string_view body, size_t max_depth) {
    if (body.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // the checked reader refuses it
    PlainBuilder builder(max_depth);
    try {
        if (!Json::sax_parse(body.begin(), body.end(), &builder)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return builder.take();
}


}  // namespace orvane::core
