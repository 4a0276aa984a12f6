// What every benchmark's application is given by its host.
#pragma once

#include "app/ground/app.hpp"

namespace orvane::bench {

// The services of a benchmark's application. None of the start's background workers runs beside
// the figures: the update check looks its server up at once, sync and shared focus reach the
// service once signed in, and each takes the state lock the benchmarks time. A benchmark that
// measures one of them drives it itself.
inline app::Services bench_services(const platform::Clock* clock, const platform::Locale* locale,
                                    platform::WindowHost* windows = nullptr, platform::EventLoop* loop = nullptr) {
    app::Services services;
    services.clock = clock;
    services.locale = locale;
    services.windows = windows;
    services.loop = loop;
    services.run_sync_worker = false;
    services.run_shared_focus = false;
    services.run_update_worker = false;
    return services;
}

}  // namespace orvane::bench
