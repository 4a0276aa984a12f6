// An opener that only writes down what it was asked to open, in memory and, when
// ORVANE_FAKE_OPENER_LOG names a file, as one line per call ("url <address>", "folder <path>", "show <file>").
#pragma once

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/opener.hpp"

namespace orvane::platform {

class FakeOpener final : public Opener {
public:
    FakeOpener() {
        if (const char* log = std::getenv("ORVANE_FAKE_OPENER_LOG"); log != nullptr && *log != '\0') log_ = log;
    }
    std::expected<void, std::string> open_url(std::string_view url) override {
        if (!is_openable_url(url)) return std::unexpected(std::string("открываются только адреса http и https"));
        return record("url", std::string(url));
    }
    std::expected<void, std::string> open_folder(const std::filesystem::path& folder) override {
        return record("folder", folder.string());
    }
    std::expected<void, std::string> show_file(const std::filesystem::path& file) override {
        return record("show", file.string());
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }
    void fail_with(std::string text) {
        std::lock_guard lock(mu_);
        failure_ = std::move(text);
    }

private:
    std::expected<void, std::string> record(std::string_view what, std::string value) {
        std::lock_guard lock(mu_);
        if (failure_) return std::unexpected(*failure_);
        std::string line = std::string(what) + " " + value;
        if (!log_.empty()) std::ofstream(log_, std::ios::app) << line << '\n';
        calls_.push_back(std::move(line));
        return {};
    }
    mutable std::mutex mu_;
    std::vector<std::string> calls_;
    std::optional<std::string> failure_;
    std::string log_;
};

}  // namespace orvane::platform
