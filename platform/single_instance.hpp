// One running copy per user and data folder: an flock on a file in the data folder, and a
// Unix socket that carries only a fixed "show" message from a second start to the first.
// The socket lives in $XDG_RUNTIME_DIR, or in /tmp/orvane-<uid>/ (created 0700, refused unless
// it is ours with that mode) where no runtime folder is set.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::platform {

// Held by the first instance for its whole life; releasing it (destroying) frees the lock.
class InstanceLock {
public:
    virtual ~InstanceLock() = default;
};

struct InstanceResult {
    // Set when this process is the first one; empty when a running copy was asked to show itself.
    std::unique_ptr<InstanceLock> lock;
};

class SingleInstance {
public:
    virtual ~SingleInstance() = default;
    // `on_show` runs on a listener thread for every "show" from a later start.
    virtual std::expected<InstanceResult, std::string> acquire(std::string_view identifier,
                                                               const std::filesystem::path& data_dir,
                                                               std::function<void()> on_show) = 0;
};

// flock + socket, as described above. `runtime_dir` empty means: the environment's
// XDG_RUNTIME_DIR, else /tmp/orvane-<uid>.
std::unique_ptr<SingleInstance> make_linux_single_instance(std::filesystem::path runtime_dir = {});

// The socket's file name: identifier, "-", 16 hex digits of the data folder's FNV-1a-64.
std::string instance_socket_name(std::string_view identifier, const std::filesystem::path& data_dir);

}  // namespace orvane::platform
