#include "app/update/update.hpp"

#include <elf.h>

#include <cstring>
#include <iostream>

#include "app/ground/app.hpp"
#include "app/i18n/translate.hpp"
#include "app/service/curl_library.hpp"
#include "app/settings/settings_read.hpp"
#include "app/settings/settings_write.hpp"
#include "app/update/archive_library.hpp"
#include "app/update/minisign.hpp"
#include "core/text.hpp"
#include "storage/settings_repo.hpp"

namespace orvane::app {
namespace {

constexpr std::string_view kBusyText = "обновление уже идёт";
constexpr std::string_view kGoneText = "новой версии на сервере больше нет";
constexpr std::string_view kSignatureText = "подпись обновления не сошлась — установка отменена";
constexpr int64_t kHourSecs = 3600;
constexpr int64_t kRetrySecs = 300;

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kMachine = EM_386;
#elif defined(__arm__)
constexpr uint16_t kMachine = EM_ARM;
#else
constexpr uint16_t kMachine = EM_NONE;
#endif

// An ELF of this program's class, byte order and machine.
bool is_our_elf(std::string_view bytes) {
    constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    if (bytes.size() < EI_NIDENT + 4 || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) return false;
    if (static_cast<unsigned char>(bytes[EI_CLASS]) != kClass || bytes[EI_DATA] != ELFDATA2LSB) return false;
    // e_type (2 bytes) then e_machine (2 bytes), little-endian, at the same place in both classes.
    const uint16_t machine = static_cast<uint16_t>(static_cast<unsigned char>(bytes[EI_NIDENT + 2]) |
                                                   (static_cast<unsigned char>(bytes[EI_NIDENT + 3]) << 8));
    return machine == kMachine;
}

bool entry_leaves_folder(std::string_view path) {
    if (path.empty() || path.front() == '/') return true;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

std::expected<std::string, std::string> executable_from_zip(std::string_view file) {
    auto loaded = archive_library();
    if (!loaded) return std::unexpected("the archive cannot be read: " + loaded.error());
    const ArchiveLibrary& lib = **loaded;
    std::unique_ptr<archive, int (*)(archive*)> a(lib.read_new(), lib.read_free);
    if (!a) return std::unexpected(std::string("the archive cannot be read: out of memory"));
    // The library's text may be missing; a null would end the program here.
    auto why = [&] {
        const char* text = lib.error_string(a.get());
        return std::string("the archive cannot be read: ") + (text != nullptr ? text : "unknown error");
    };
    lib.read_support_format_zip(a.get());
    if (lib.read_open_memory(a.get(), file.data(), file.size()) != ARCHIVE_OK)
        return std::unexpected(why());
    std::optional<std::string> found;
    archive_entry* entry = nullptr;
    for (;;) {
        const int rc = lib.read_next_header(a.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK) return std::unexpected(why());
        const char* name = lib.entry_pathname(entry);
        const std::string path = name != nullptr ? name : "";
        if (entry_leaves_folder(path)) return std::unexpected("the archive entry \"" + clean_server_text(path) + "\" leaves its folder");
        const mode_t type = lib.entry_filetype(entry);
        if (lib.entry_hardlink(entry) != nullptr || lib.entry_symlink(entry) != nullptr ||
            (type != AE_IFREG && type != AE_IFDIR))
            return std::unexpected("the archive entry \"" + clean_server_text(path) + "\" is a link or a device");
        if (type != AE_IFREG) continue;
        std::string data;
        char buf[65536];
        la_ssize_t n;
        while ((n = lib.read_data(a.get(), buf, sizeof buf)) > 0) {
            if (data.size() + static_cast<size_t>(n) > kUpdateFileCap) return std::unexpected("the archive entry is too large");
            data.append(buf, static_cast<size_t>(n));
        }
        if (n < 0) return std::unexpected(why());
        if (!found && is_our_elf(data)) found = std::move(data);
    }
    if (!found) return std::unexpected("binary for the current target not found in the archive");
    return std::move(*found);
}

std::chrono::nanoseconds wall_gap(core::UtcTime from, core::UtcTime to) {
    const int64_t ns = (to.secs - from.secs) * 1'000'000'000 + (static_cast<int64_t>(to.nanos) - from.nanos);
    return std::chrono::nanoseconds(ns > 0 ? ns : 0);
}

// The newest release the endpoint offers when it is newer than this program; none for 204 or
// an equal or older version.
std::expected<std::optional<Release>, UpdateFailure> fetch_release(const Updater& updater, const std::atomic<bool>* cancel) {
    HttpRequest req;
    req.url = updater.endpoint;
    req.headers = {"Accept: application/json"};
    req.limits = HttpLimits{10, 30, 0, 0, kManifestCap};
    req.cancel = cancel;
    auto resp = updater.client.get(req);
    if (!resp) return std::unexpected(UpdateFailure{resp.error()});
    if (resp->head.status == 204) return std::nullopt;
    if (resp->head.status < 200 || resp->head.status > 299)
        return std::unexpected(UpdateFailure{"Could not fetch a valid release JSON from the remote"});
    auto release = parse_release_manifest(resp->body, update_platform_key());
    if (!release) return std::unexpected(UpdateFailure{clean_server_text(release.error())});
    auto newer = is_newer_release(*release, kVersion);
    if (!newer) return std::unexpected(UpdateFailure{clean_server_text(newer.error())});
    if (!*newer) return std::nullopt;
    return std::move(*release);
}

FoundUpdate found_from(const Release& r) {
    FoundUpdate f{r.version, std::nullopt, r.pub_date};
    if (r.notes) {
        std::string_view t = core::trim_white_space(*r.notes);
        if (!t.empty()) f.notes = std::string(t);
    }
    return f;
}

bool is_busy(App& app) { return lock_state(*app.state())->update_busy; }

// minisign's own failures are signature failures; a key or signature that is not base64 or
// not UTF-8 text is not.
std::expected<void, UpdateFailure> verify_update(const Updater& updater, const Release& release, std::string_view file) {
    std::vector<MinisignKey> keys;
    for (const std::string& text : updater.pubkeys) {
        auto decoded = decode_base64_text(text);
        if (!decoded) return std::unexpected(UpdateFailure{"the public key: " + decoded.error()});
        auto key = parse_minisign_key(*decoded);
        if (!key) return std::unexpected(UpdateFailure{key.error(), true});
        keys.push_back(*key);
    }
    auto decoded = decode_base64_text(release.signature);
    if (!decoded) return std::unexpected(UpdateFailure{"the signature: " + decoded.error()});
    auto sig = parse_minisign_signature(*decoded);
    if (!sig) return std::unexpected(UpdateFailure{sig.error(), true});
    auto ok = minisign_verify(keys, *sig, std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
    if (!ok) return std::unexpected(UpdateFailure{ok.error(), true});
    return {};
}

}  // namespace

std::chrono::nanoseconds schedule_wait(const UpdateSchedule& s, MonoTime now, core::UtcTime wall_now) {
    const auto mono = s.due_at > now ? std::chrono::duration_cast<std::chrono::nanoseconds>(s.due_at - now)
                                     : std::chrono::nanoseconds(0);
    return std::min(mono, wall_gap(wall_now, s.due_wall));
}

void schedule_due_in(UpdateSchedule& s, MonoTime now, core::UtcTime wall_now, int64_t secs) {
    s.due_at = now + std::chrono::seconds(secs);
    s.due_wall = core::add_secs(wall_now, secs);
}

std::string update_error_text(std::string_view prefix, const UpdateFailure& failure) {
    if (failure.signature) return std::string(kSignatureText);
    return std::string(prefix) + ": " + failure.text;
}

std::expected<Updater, std::string> build_updater(App& app) {
    std::optional<std::string> api_url;
    {
        StateGuard state = lock_state(*app.state());
        if (!state->store) return std::unexpected(std::string("профиль не открыт"));
        auto stored = storage::get_setting(*state->store, "api_url");
        if (!stored) return std::unexpected(stored.error().text());
        api_url = *stored;
    }
    const std::string endpoint = update_endpoint(api_url, default_api_url());

    auto loaded = curl_library();
    if (!loaded) return std::unexpected("апдейтер не собрался: " + loaded.error());
    const CurlLibrary& lib = **loaded;
    std::unique_ptr<CURLU, void (*)(CURLU*)> url(lib.url(), lib.url_cleanup);
    if (!url) return std::unexpected(std::string("апдейтер не собрался: out of memory"));
    if (CURLUcode rc = lib.url_set(url.get(), CURLUPART_URL, endpoint.c_str(), 0); rc != CURLUE_OK)
        return std::unexpected("адрес обновлений не разобран: " + std::string(lib.url_strerror(rc)));
    char* scheme = nullptr;
    lib.url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
    const bool https = scheme != nullptr && std::string_view(scheme) == "https";
    lib.free(scheme);
    if (!https)
        return std::unexpected(std::string(
            "адрес обновлений отвергнут: The configured updater endpoint must use a secure protocol like `https`."));

    const Json& config = app.context().config.plugins;
    auto it = config.find("updater");
    if (it == config.end() || !it->contains("pubkey") || !(*it)["pubkey"].is_string())
        return std::unexpected(std::string("апдейтер не собрался: the configuration has no public key"));
    Updater updater{endpoint, HttpClient(app.services().test_trust ? app.services().test_trust->ca_pem : ""),
                    {(*it)["pubkey"].get<std::string>()}};
    if (const TestTrust* trust = app.services().test_trust; trust && !trust->update_key.empty())
        updater.pubkeys.push_back(trust->update_key);
    return updater;
}

Json found_update_json(const std::optional<FoundUpdate>& found) {
    if (!found) return nullptr;
    Json j = Json::object();
    j["version"] = found->version;
    j["notes"] = found->notes ? Json(*found->notes) : Json(nullptr);
    j["pub_date"] = found->pub_date ? Json(*found->pub_date) : Json(nullptr);
    return j;
}

void set_found_update(App& app, std::optional<FoundUpdate> found) {
    StateGuard state = lock_state(*app.state());
    if (state->update_ready && (!found || found->version != *state->update_ready)) state->update_ready.reset();
    state->update_found = std::move(found);
}

Json update_status_json(App& app) {
    // Whether the last check reached the server: "no update" is known only then.
    const std::shared_ptr<UpdateWorker> worker = app.update_worker();
    const UpdateSchedule schedule = worker ? worker->schedule() : UpdateSchedule{};
    StateGuard state = lock_state(*app.state());
    Json j = Json::object();
    j["current"] = std::string(kVersion);
    j["found"] = found_update_json(state->update_found);
    j["busy"] = state->update_busy;
    j["ready"] = state->update_ready ? Json(*state->update_ready) : Json(nullptr);
    j["reached"] = schedule.checked ? Json(!schedule.failed) : Json(nullptr);
    return j;
}

void store_update_notes(storage::Store& store, std::string_view version, const std::optional<std::string>& notes) {
    // Owned texts: an empty view has no data and would be stored as NULL.
    for (const auto& [key, value] : {std::pair<std::string_view, std::string>{"update_target", std::string(version)},
                                     {"update_notes", notes.value_or("")}})
        set_setting_noted(store, key, value);
}

std::expected<std::string, std::string> update_executable(std::string_view file) {
    if (is_our_elf(file)) return std::string(file);
    if (file.size() >= 4 && file.substr(0, 2) == "PK" &&
        (file.substr(2, 2) == std::string_view("\x03\x04", 2) || file.substr(2, 2) == std::string_view("\x05\x06", 2)))
        return executable_from_zip(file);
    return std::unexpected("invalid updater binary format");
}

UpdateWorker::UpdateWorker(App& app) : app_(app) {
    schedule_.due_at = std::chrono::steady_clock::now();
    schedule_.due_wall = app.services().clock->now_utc();
}

UpdateWorker::~UpdateWorker() { stop(); }

void UpdateWorker::start() { thread_ = std::thread([this] { run(); }); }

void UpdateWorker::stop() {
    {
        std::lock_guard lock(wake_mu_);
        stopping_ = true;
    }
    wake_cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::vector<std::thread> installs;
    {
        std::lock_guard lock(installs_mu_);
        installs.swap(installs_);
    }
    for (std::thread& t : installs)
        if (t.joinable()) t.join();
}

void UpdateWorker::wake() {
    {
        std::lock_guard lock(wake_mu_);
        wake_pending_ = true;
    }
    wake_cv_.notify_all();
}

void UpdateWorker::wake_online() {
    {
        std::lock_guard lock(schedule_mu_);
        if (schedule_.failed) schedule_due_in(schedule_, std::chrono::steady_clock::now(), app_.services().clock->now_utc(), 0);
    }
    wake();
}

UpdateSchedule UpdateWorker::schedule() const {
    std::lock_guard lock(schedule_mu_);
    return schedule_;
}

void UpdateWorker::set_handover(RestartHandover handover) {
    std::lock_guard lock(handover_mu_);
    handover_ = std::move(handover);
}

void UpdateWorker::run() {
    auto wait_now = [this] {
        std::lock_guard lock(schedule_mu_);
        return schedule_wait(schedule_, std::chrono::steady_clock::now(), app_.services().clock->now_utc());
    };
    while (!stopping_) {
        if (auto wait = wait_now(); wait > std::chrono::nanoseconds(0)) {
            std::unique_lock lock(wake_mu_);
            wake_cv_.wait_for(lock, wait, [this] { return wake_pending_ || stopping_.load(); });
            wake_pending_ = false;
        }
        if (stopping_) break;
        auto gate = lock_gate();
        if (wait_now() > std::chrono::nanoseconds(0)) continue;
        if (is_busy(app_)) {
            std::lock_guard lock(schedule_mu_);
            schedule_due_in(schedule_, std::chrono::steady_clock::now(), app_.services().clock->now_utc(), kRetrySecs);
            continue;
        }
        if (auto r = check_for_update(); !r) std::cerr << "проверка обновлений: " << r.error() << '\n';
    }
}

std::expected<std::optional<FoundUpdate>, std::string> UpdateWorker::check_for_update() {
    if (is_busy(app_)) return std::unexpected(std::string(kBusyText));
    std::expected<std::optional<Release>, std::string> release;
    if (auto updater = build_updater(app_); !updater) {
        release = std::unexpected(updater.error());
    } else if (auto got = fetch_release(*updater, cancel_flag()); !got) {
        release = std::unexpected(update_error_text("сервер обновлений не ответил", got.error()));
    } else {
        release = std::move(*got);
    }
    {
        std::lock_guard lock(schedule_mu_);
        schedule_.failed = !release.has_value();
        schedule_.checked = true;
        schedule_due_in(schedule_, std::chrono::steady_clock::now(), app_.services().clock->now_utc(),
                        release ? kHourSecs : kRetrySecs);
    }
    if (!release) return std::unexpected(release.error());
    std::optional<FoundUpdate> found;
    if (*release) found = found_from(**release);
    set_found_update(app_, found);
    {
        StateGuard state = lock_state(*app_.state());
        if (state->store)
            (void)storage::set_setting(*state->store, "update_checked_at", core::format_utc(app_.services().clock->now_utc()));
    }
    if (found) app_.events().emit_all("update:found", found_update_json(found));
    app_.events().emit_all("update:checked", found_update_json(found));
    return found;
}

void UpdateWorker::start_install() {
    std::lock_guard lock(installs_mu_);
    if (stopping_) return;
    installs_.emplace_back([this] { install_update(); });
}

void UpdateWorker::fail_install(const std::string& message) {
    bool english;
    {
        StateGuard state = lock_state(*app_.state());
        state->update_busy = false;
        english = state->english;
    }
    if (message == kGoneText || message == kSignatureText) set_found_update(app_, std::nullopt);
    Json failure = Json::object();
    failure["reason"] = translate_message(english, transfer_failures_in(english, message));
    app_.events().emit_all("update:failed", failure);
    app_.events().emit_all("update:finished", Json(nullptr));
    std::cerr << "обновление не встало: " << message << '\n';
}

void UpdateWorker::install_update() {
    bool was_busy;
    {
        auto gate = lock_gate();
        StateGuard state = lock_state(*app_.state());
        was_busy = state->update_busy;
        state->update_busy = true;
    }
    if (was_busy) {
        std::cerr << "обновление не встало: " << kBusyText << '\n';
        return;
    }
    app_.events().emit_all("update:started", Json(nullptr));
    {
        StateGuard state = lock_state(*app_.state());
        if (state->update_found && state->store)
            store_update_notes(*state->store, state->update_found->version, state->update_found->notes);
    }
    auto updater = build_updater(app_);
    if (!updater) return fail_install(updater.error());
    auto release = fetch_release(*updater, cancel_flag());
    if (!release) return fail_install(update_error_text("сервер обновлений не ответил", release.error()));
    if (!*release) return fail_install(std::string(kGoneText));
    if (auto done = download_and_install(*updater, **release); !done)
        return fail_install(update_error_text("обновление не установилось", done.error()));
}

std::expected<void, UpdateFailure> UpdateWorker::download_and_install(const Updater& updater, const Release& release) {
    platform::Installer* installer = app_.services().installer;
    if (installer == nullptr) return std::unexpected(UpdateFailure{"this host cannot install updates"});
    // A copy the user does not own is refused before anything is downloaded.
    auto target = installer->running_file();
    if (!target) return std::unexpected(UpdateFailure{target.error()});
    if (auto ok = installer->check_replaceable(*target); !ok) return std::unexpected(UpdateFailure{ok.error()});

    uint64_t last = 0;
    HttpRequest req;
    req.url = release.url;
    req.headers = {"Accept: application/octet-stream"};
    req.limits = HttpLimits{10, 0, 1024, 60, kUpdateFileCap};
    req.cancel = cancel_flag();
    req.on_chunk = [&](const HttpHead& head, uint64_t received) {
        const std::optional<uint64_t> total =
            head.content_length ? parse_content_length(*head.content_length) : std::nullopt;
        if (progress_due(received, last, total)) {
            Json p = Json::object();
            p["downloaded"] = received;
            p["total"] = total ? Json(*total) : Json(nullptr);
            app_.events().emit_all("update:progress", p);
            last = received;
        }
        return true;
    };
    auto resp = updater.client.get(req);
    if (!resp) return std::unexpected(UpdateFailure{resp.error()});
    if (resp->head.status < 200 || resp->head.status > 299)
        return std::unexpected(UpdateFailure{"Download request failed with status: " + std::to_string(resp->head.status) +
                                             (resp->head.reason.empty() ? "" : " " + clean_server_text(resp->head.reason))});
    if (auto ok = verify_update(updater, release, resp->body); !ok) return std::unexpected(ok.error());
    // Only the verified bytes are unpacked.
    auto exe = update_executable(resp->body);
    if (!exe) return std::unexpected(UpdateFailure{exe.error()});
    auto staged = installer->stage_file(*target, *exe);
    if (!staged) return std::unexpected(UpdateFailure{staged.error()});

    // Nothing of the running program is touched until the new file is known to start.
    if (auto ok = installer->check_starts(*staged); !ok) {
        installer->discard_stage(*staged);
        return std::unexpected(UpdateFailure{ok.error()});
    }

    std::lock_guard lock(handover_mu_);
    if (handover_.exit_steps) handover_.exit_steps();
    // The exit steps have run (timer closed, watcher stopped): a failure from here on ends the
    // program as a quit does, never leaves it running without them and deaf to the next quit.
    auto end_anyway = [&](std::string error) -> std::expected<void, UpdateFailure> {
        if (platform::EventLoop* loop = app_.services().loop) loop->post([loop] { loop->quit(0); });
        return std::unexpected(UpdateFailure{std::move(error)});
    };
    if (auto ok = installer->commit_file(*staged, *target); !ok) return end_anyway(ok.error());
    handover_.lock.reset();
    if (auto ok = installer->launch(*target, handover_.args); !ok) return end_anyway(ok.error());
    installer->exit_process(0);
    return {};
}

void start_update_worker(App& app) {
    // An update cut short (the program ended mid-way) leaves its staging folder beside the file.
    if (platform::Installer* installer = app.services().installer)
        if (auto target = installer->running_file()) installer->clear_stale_stages(*target);
    auto worker = std::make_shared<UpdateWorker>(app);
    app.set_update_worker(worker);
    if (app.services().run_update_worker) worker->start();
}

void hand_over_restart(App& app, RestartHandover handover) {
    if (auto worker = app.update_worker()) worker->set_handover(std::move(handover));
}

}  // namespace orvane::app
