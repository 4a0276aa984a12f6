// Putting a new executable in place of the running one and starting it: the seam the update
// installer calls, so tests can record what would be replaced and started.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

class Installer {
public:
    virtual ~Installer() = default;
    // The file this process runs from.
    virtual std::expected<std::filesystem::path, std::string> running_file() = 0;
    // Refused unless the user owns the file and its folder (a packaged copy is the package
    // manager's to update).
    virtual std::expected<void, std::string> check_replaceable(const std::filesystem::path& target) = 0;
    // Writes `content` into a new 0700 folder beside `target` and syncs it; gives the staged file.
    virtual std::expected<std::filesystem::path, std::string> stage_file(const std::filesystem::path& target,
                                                                         std::string_view content) = 0;
    // Runs the staged file with "--version" (which prints and exits without touching the
    // instance lock or the data): refused unless it ends with status 0 within a few seconds.
    virtual std::expected<void, std::string> check_starts(const std::filesystem::path& staged) = 0;
    // Mode 0755 and a rename over `target`; the staging folder goes either way.
    virtual std::expected<void, std::string> commit_file(const std::filesystem::path& staged,
                                                         const std::filesystem::path& target) = 0;
    // The staging folder of `staged` goes, for an update that stops before its commit.
    virtual void discard_stage(const std::filesystem::path& staged) = 0;
    // Staging folders an earlier run left beside `target` (it ended mid-update) go.
    virtual void clear_stale_stages(const std::filesystem::path& target) = 0;
    // Starts `file` (absolute) with `args` after its path, in a session of its own, with only
    // descriptors 0-2.
    virtual std::expected<void, std::string> launch(const std::filesystem::path& file,
                                                    const std::vector<std::string>& args) = 0;
    // Ends the process at once with `code`, after flushing the standard streams.
    virtual void exit_process(int code) = 0;
};

Installer& linux_installer();

}  // namespace orvane::platform
