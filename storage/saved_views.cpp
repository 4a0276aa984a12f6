#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "core/text.hpp"
#include "storage/settings_repo.hpp"
#include "storage/workspace_repo.hpp"

namespace orvane::storage {

namespace {

constexpr std::string_view kInvalidView = "invalid saved task view";
constexpr std::string_view kStaleView = "Подборка изменилась. Откройте её заново.";
constexpr std::string_view kListDeleted = "Список удалён. Выберите другой.";
constexpr std::string_view kIdentityMismatch = "saved view identity mismatch";

std::string key_of(std::string_view id) { return std::string(kSavedViewKeyPrefix) + std::string(id); }

// The stored view under `key`, read, checked and matched to its key.
Result<SavedView> read_listed_view(std::string_view key, std::string_view value) {
    auto view = read_saved_view(value);
    if (!view) return view;
    if (auto st = validate_saved_view(*view); !st) return fail(std::move(st.error()));
    if (key != key_of(view->id)) return fail(StorageError::invalid(std::string(kIdentityMismatch)));
    return view;
}

}  // namespace

bool is_valid_id(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

Status validate_saved_view(const SavedView& view) {
    const ViewFilters& f = view.filters;
    const bool ok = is_valid_id(view.id) && !core::trim_white_space(view.name).empty() &&
                    core::scalar_count(view.name) <= 80 && !core::has_control_char(view.name) &&
                    view.position <= 1000 && (!f.list_id || *f.list_id > 0) &&
                    (!f.priority || *f.priority == "high" || *f.priority == "mid" || *f.priority == "low");
    if (!ok) return fail(StorageError::invalid(std::string(kInvalidView)));
    return {};
}

Result<std::vector<SavedView>> list_saved_views(Store& store) {
    auto settings = read_all_settings(store);
    if (!settings) return fail(std::move(settings.error()));
    std::vector<SavedView> views;
    for (auto it = settings->lower_bound(std::string(kSavedViewKeyPrefix)); it != settings->end(); ++it) {
        const auto& [key, value] = *it;
        if (!key.starts_with(kSavedViewKeyPrefix)) break;
        // One bad view must not hide the others; its row is left as it is.
        if (key == kSavedViewKeyPrefix) {
            std::fputs(fmt::format("saved view key {} names no view, left out\n", key).c_str(), stderr);
            continue;
        }
        auto view = read_listed_view(key, value);
        if (!view) {
            std::fputs(fmt::format("saved view {} left out: {}\n", key, view.error().message).c_str(), stderr);
            continue;
        }
        if (!view->deleted) views.push_back(std::move(*view));
    }
    std::stable_sort(views.begin(), views.end(), [](const SavedView& a, const SavedView& b) {
        if (a.position != b.position) return a.position < b.position;
        if (a.name != b.name) return a.name < b.name;
        return a.id < b.id;
    });
    return views;
}

Result<SavedView> save_saved_view(Store& store, SavedView view, std::optional<std::string_view> expected,
                                  std::string_view new_revision) {
    if (auto st = validate_saved_view(view); !st) return fail(std::move(st.error()));
    if (!view.deleted && !view.filters.all_lists && view.filters.list_id) {
        auto exists = store.query_value<bool>("SELECT EXISTS(SELECT 1 FROM task_lists WHERE id=?1)", *view.filters.list_id);
        if (!exists) return fail(std::move(exists.error()));
        if (!exists->value_or(false)) return fail(StorageError::invalid(std::string(kListDeleted)));
    }
    const std::string key = key_of(view.id);
    auto current = get_setting(store, key);
    if (!current) return fail(std::move(current.error()));
    bool fresh = false;
    if (*current) {
        auto stored = read_saved_view(**current);
        if (!stored) return fail(std::move(stored.error()));
        fresh = expected && *expected == stored->revision && !stored->deleted;
    } else {
        fresh = !expected;
    }
    if (!fresh) return fail(StorageError::invalid(std::string(kStaleView)));
    view.name = std::string(core::trim_white_space(view.name));
    view.revision = std::string(new_revision);
    if (auto st = set_setting(store, key, write_saved_view(view)); !st) return fail(std::move(st.error()));
    return view;
}

}  // namespace orvane::storage
