#include "platform/fake/fake_single_instance.hpp"

namespace orvane::platform {

class FakeSingleInstance::Held final : public InstanceLock {
public:
    Held(FakeSingleInstance& owner, std::string key) : owner_(owner), key_(std::move(key)) {}
    ~Held() override {
        std::lock_guard lock(owner_.mu_);
        owner_.holders_.erase(key_);
    }

private:
    FakeSingleInstance& owner_;
    std::string key_;
};

std::expected<InstanceResult, std::string> FakeSingleInstance::acquire(std::string_view identifier,
                                                                       const std::filesystem::path& data_dir,
                                                                       std::function<void()> on_show) {
    std::string key = std::string(identifier) + "\n" + data_dir.string();
    std::function<void()> winner;
    {
        std::lock_guard lock(mu_);
        auto it = holders_.find(key);
        if (it == holders_.end()) {
            holders_.emplace(key, std::move(on_show));
            return InstanceResult{std::make_unique<Held>(*this, key)};
        }
        winner = it->second;
    }
    if (winner) winner();
    return InstanceResult{};
}

}  // namespace orvane::platform
