// The serve host's loop and windows: one Asio context on the calling thread runs the listener,
// every connection, every sync command and every posted task, as the desktop's main loop does.
#include "platform/web/serve_host.hpp"

#include <sys/random.h>

#include <ostream>

#include "platform/web/serve_impl.hpp"

namespace orvane::platform {

std::string random_secret() {
    unsigned char bytes[32];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) throw std::runtime_error("no random bytes for a window secret");
        got += static_cast<size_t>(n);
    }
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::expected<void, std::string> ServeWindows::create(const WindowSettings& settings) {
    if (auto made = record_.create(settings); !made) return made;
    std::lock_guard lock(mu_);
    std::erase_if(entries_, [&](const Entry& e) { return e.label == settings.label; });
    entries_.push_back(Entry{settings.label, settings.page, random_secret()});
    return {};
}

std::optional<std::string> ServeWindows::window_of(std::string_view secret) const {
    std::lock_guard lock(mu_);
    std::optional<std::string> found;
    for (const Entry& e : entries_) {
        // Every entry is compared in full, so the time says nothing about the secret.
        unsigned char diff = e.secret.size() == secret.size() ? 0 : 1;
        for (size_t i = 0; i < e.secret.size(); ++i)
            diff |= static_cast<unsigned char>(e.secret[i] ^ (i < secret.size() ? secret[i] : 0));
        if (diff == 0) found = e.label;
    }
    return found;
}

std::vector<ServeWindows::Entry> ServeWindows::entries() const {
    std::lock_guard lock(mu_);
    return entries_;
}

std::expected<std::unique_ptr<ServeHost>, std::string> ServeHost::open(uint16_t port, std::ostream& out) {
    auto impl = std::make_unique<Impl>();
    if (auto listening = impl->listen(port); !listening) return std::unexpected(listening.error());
    return std::unique_ptr<ServeHost>(new ServeHost(std::move(impl), out));
}

ServeHost::ServeHost(std::unique_ptr<Impl> impl, std::ostream& out) : impl_(std::move(impl)), out_(out) {
    impl_->windows = &windows_;
}

ServeHost::~ServeHost() = default;

void ServeHost::bind(const PageSource* pages, ShellEvents*) { impl_->pages = pages; }

void ServeHost::post(std::function<void()> task) { asio::post(impl_->ioc, std::move(task)); }

void ServeHost::quit(int exit_code) {
    impl_->exit_code.store(exit_code);
    impl_->ioc.stop();
}

void ServeHost::deliver(const Event& event) {
    asio::post(impl_->ioc, [impl = impl_.get(), event] { impl->deliver(event); });
}

uint16_t ServeHost::port() const { return impl_->port; }

int ServeHost::run(CommandSink& sink) {
    impl_->sink = &sink;
    for (const ServeWindows::Entry& e : windows_.entries())
        out_ << e.label << ": http://127.0.0.1:" << impl_->port << '/' << e.page << "?k=" << e.secret << '\n';
    out_.flush();
    impl_->accept();
    auto guard = asio::make_work_guard(impl_->ioc);
    impl_->ioc.run();
    impl_->close_all();
    impl_->sink = nullptr;
    return impl_->exit_code.load();
}

}  // namespace orvane::platform
