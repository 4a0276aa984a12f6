// Whether a focus started here can reach the phone: the service's answer to GET /focus/ready
// (background delivery configured, how many of the account's phones it reaches) and the
// command that asks it for the settings page.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/service/api.hpp"

namespace orvane::app {

class Dispatcher;

struct Readiness {
    bool configured = false;
    uint64_t devices = 0;
};

// The reply read strictly: an object with both members once each and of their types (others
// ignored), or the array [configured, devices]; anything else is a "bad_response".
ApiResult<Readiness> read_readiness(std::string_view text);
ApiResult<Readiness> get_readiness(const HttpClient& client, std::string_view base, std::string_view path,
                                   const std::string& token, const std::atomic<bool>* cancel = nullptr);
// {configured, devices}, in that order.
Json write_readiness(const Readiness& r);

void register_remote_focus_commands(Dispatcher& d);

}  // namespace orvane::app
