// An installer that records what would be replaced and started, and the exit code, doing none
// of it; each step can be made to fail.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/installer.hpp"

namespace orvane::platform {

class FakeInstaller final : public Installer {
public:
    std::filesystem::path target = "/home/user/bin/orvane-app";
    std::string refuse_replace;  // non-empty: check_replaceable fails with it
    std::string refuse_launch;   // non-empty: launch fails with it
    std::string refuse_start;    // non-empty: check_starts fails with it
    std::string refuse_commit;   // non-empty: commit_file fails with it

    std::expected<std::filesystem::path, std::string> running_file() override { return target; }
    std::expected<void, std::string> check_replaceable(const std::filesystem::path&) override {
        if (!refuse_replace.empty()) return std::unexpected(refuse_replace);
        return {};
    }
    std::expected<std::filesystem::path, std::string> stage_file(const std::filesystem::path& file,
                                                                 std::string_view content) override {
        std::lock_guard lock(mu);
        staged_with = std::string(content);
        return file.parent_path() / ".staged" / file.filename();
    }
    std::expected<void, std::string> check_starts(const std::filesystem::path&) override {
        if (!refuse_start.empty()) return std::unexpected(refuse_start);
        return {};
    }
    std::expected<void, std::string> commit_file(const std::filesystem::path&, const std::filesystem::path& file) override {
        if (!refuse_commit.empty()) return std::unexpected(refuse_commit);
        std::lock_guard lock(mu);
        replaced_file = file;
        replaced_with = staged_with;
        return {};
    }
    void discard_stage(const std::filesystem::path& staged) override {
        std::lock_guard lock(mu);
        discarded.push_back(staged);
    }
    void clear_stale_stages(const std::filesystem::path& file) override {
        std::lock_guard lock(mu);
        cleared_beside.push_back(file);
    }
    std::expected<void, std::string> launch(const std::filesystem::path& file, const std::vector<std::string>& args) override {
        if (!refuse_launch.empty()) return std::unexpected(refuse_launch);
        std::lock_guard lock(mu);
        launched_file = file;
        launched_args = args;
        return {};
    }
    void exit_process(int code) override {
        std::lock_guard lock(mu);
        exit_code = code;
    }

    std::mutex mu;
    std::filesystem::path replaced_file, launched_file;
    std::string staged_with, replaced_with;
    std::vector<std::string> launched_args;
    std::vector<std::filesystem::path> discarded, cleared_beside;
    std::atomic<int> exit_code{-1};
};

}  // namespace orvane::platform
