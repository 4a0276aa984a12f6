// An in-process single-instance registry: the first acquire per (identifier, folder) wins, later
// ones call the winner's show callback at once.
#pragma once

#include <map>
#include <mutex>

#include "platform/single_instance.hpp"

namespace orvane::platform {

class FakeSingleInstance final : public SingleInstance {
public:
    std::expected<InstanceResult, std::string> acquire(std::string_view identifier,
                                                       const std::filesystem::path& data_dir,
                                                       std::function<void()> on_show) override;

private:
    class Held;
    std::mutex mu_;
    std::map<std::string, std::function<void()>> holders_;
};

}  // namespace orvane::platform
