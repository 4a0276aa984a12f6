// The stages of start-up, each ending the process where it fails: context thread (101),
// build (1, no log), set-up (1, with log), then the host's loop.
#include "app/shell/run.hpp"

#include <ostream>

#include "app/ground/context.hpp"
#include "app/shell/exit.hpp"
#include "app/shell/pages.hpp"
#include "app/shell/setup.hpp"
#include "app/shell/startup.hpp"
#include "app/shell/tray.hpp"
#include "app/sync/sync_round.hpp"
#include "app/update/update.hpp"
#include "platform/exit_signals.hpp"
#include "platform/paths.hpp"

namespace orvane::app {

int run_app(platform::Host& host, const RunOptions& o) {
    std::ostream& err = *o.err;
    AppContext context;
    const ContextThreadResult thread = run_on_context_thread([&] { make_context(context, embedded_asset_tables()); });
    if (!thread.started) {
        err << "unable to create thread with 8MiB stack: " << thread.error << '\n';
        return kExitInternalFault;
    }
    if (thread.faulted) {
        err << "сгенерированный контекст приложения упал при создании\n";
        return kExitInternalFault;
    }

    const FailureReporter reporter{err, *o.clock, *o.locale, host.message_box()};
    auto data_dir = platform::app_data_dir(context.config.identifier);
    if (!data_dir) return report_startup_failure(reporter, std::nullopt, data_dir.error());

    Services services{.clock = o.clock,
                      .locale = o.locale,
                      .windows = &host.windows(),
                      .loop = &host.loop(),
                      .tray = host.tray(),
                      .installer = o.installer,
                      .test_trust = o.test_trust,
                      .secrets = o.secrets,
                      .sound = o.sound,
                      .icons = o.icons,
                      .foreground = o.foreground,
                      .opener = o.opener,
                      .overlay = host.overlay_desk() != nullptr ? host.overlay_desk() : o.overlay,
                      .notifier = o.notifier};
    App app(context, services, *data_dir);
    // A click on a notification brings the main window up; no callback outlives `app`.
    struct CloseNotifier {
        platform::Notifier* n;
        ~CloseNotifier() {
            if (n != nullptr) n->close();
        }
    } close_notifier{o.notifier};
    if (o.notifier != nullptr)
        o.notifier->on_activate([&app, &host] { host.loop().post([&app] { show_main_window(app); }); });

    // Every host holds the lock; a second start only asks the first to show itself.
    auto instance = o.single_instance->acquire(context.config.identifier, *data_dir, [&app, &host] {
        host.loop().post([&app] { show_main_window(app); });
    });
    if (!instance) return report_startup_failure(reporter, std::nullopt, instance.error());
    if (!instance->lock) {
        err << "другой экземпляр уже запущен: ему передана просьба показать окно\n";
        return kExitOk;
    }

    // The host serves the pages and reports window events from the windows set-up creates.
    const EmbeddedPages pages(context);
    ShellHandler shell(app);
    host.bind(&pages, &shell);

    // A log-out, a closed terminal or Ctrl+C ends the program as the tray's quit does, on the
    // loop's thread; a request made during set-up runs as soon as the loop starts.
    auto signals = platform::ExitSignals::install([&host, &shell] {
        host.loop().post([&shell] { shell.exit_requested(); });
    });
    if (!signals) err << "orvane-app: " << signals.error() << '\n';

    if (auto ok = run_setup(app); !ok) return report_startup_failure(reporter, *data_dir, ok.error());
    // The installer runs the exit steps, then releases the lock just before it starts the new file.
    hand_over_restart(app, RestartHandover{std::move(instance->lock), o.args, [&app] { run_exit_steps(app); }});

    app.events().attach(&host.listener());
    const int code = host.run(app);
    stop_service_requests(app);
    if (auto worker = app.sync_worker()) worker->stop();
    if (auto worker = app.update_worker()) worker->stop();
    // Async calls still running are answered before the process ends.
    app.dispatcher().drain();
    app.events().detach(&host.listener());
    return code;
}

}  // namespace orvane::app
