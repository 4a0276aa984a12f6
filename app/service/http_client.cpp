#include "app/service/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "app/ground/context.hpp"
#include "app/service/curl_library.hpp"
#include "core/text.hpp"

namespace orvane::app {
namespace {

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// Our own words for a failed transfer: the library's texts name its internals and change between
// versions. Kept in English (the error stream's language) and told in Russian to a Russian user.
struct FailureText {
    std::string_view english;
    std::string_view russian;
};

constexpr FailureText kNameNotFound{"the server's name was not found", "имя сервера не найдено"};
constexpr FailureText kRefused{"the connection was refused", "соединение отклонено"};
constexpr FailureText kTimedOut{"no reply within the time limit", "нет ответа в отведённое время"};
constexpr FailureText kUntrusted{"the server's certificate is not trusted", "сертификату сервера нет доверия"};
constexpr FailureText kSecureFailed{"the secure connection failed", "защищённое соединение не установилось"};
constexpr FailureText kNoReply{"the server closed the connection without a reply", "сервер закрыл соединение, не ответив"};
constexpr FailureText kBrokeOff{"the connection broke off", "соединение оборвалось"};
constexpr FailureText kBadAddress{"the address cannot be used", "адрес не подходит"};
constexpr FailureText kNotHttp{"the reply is not HTTP", "ответ не по протоколу HTTP"};
constexpr FailureText kRedirects{"too many redirects", "слишком много перенаправлений"};
constexpr FailureText kNoMemory{"out of memory", "не хватило памяти"};
constexpr FailureText kNotSent{"the request could not be sent", "запрос не отправился"};
constexpr FailureText kStopped{"the transfer was stopped", "передача остановлена"};
constexpr FailureText kCancelled{"the transfer was cancelled", "передача отменена"};
constexpr FailureText kNoClient{"the HTTP client could not start", "HTTP-клиент не запустился"};
constexpr FailureText kHttpsOnly{"the address must use https", "адрес должен начинаться с https"};

constexpr FailureText kFailureTexts[] = {kNameNotFound, kRefused, kTimedOut,  kUntrusted, kSecureFailed, kNoReply,
                                         kBrokeOff,     kBadAddress, kNotHttp, kRedirects, kNoMemory,   kNotSent,
                                         kStopped,      kCancelled, kNoClient, kHttpsOnly};
constexpr std::string_view kTooLargeHead = "the response is larger than ";
constexpr std::string_view kTooLargeTail = " bytes";

std::string too_large_text(uint64_t cap) { return std::string(kTooLargeHead) + std::to_string(cap) + std::string(kTooLargeTail); }

struct Transfer {
    const HttpRequest* request = nullptr;
    const std::atomic<bool>* stopped = nullptr;  // the client's own stop
    const CurlLibrary* lib = nullptr;
    CURL* curl = nullptr;
    HttpResponse response;
    bool head_done = false;
    std::string failure;  // why this side stopped the transfer
};

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
        // A new status line (after a 1xx): start the head again.
        t->response.head = HttpHead{};
        std::string_view rest = line.substr(std::min(line.find(' '), line.size()));
        rest = trim_ascii(rest);
        size_t sp = rest.find(' ');
        t->response.head.reason = sp == std::string_view::npos ? "" : std::string(trim_ascii(rest.substr(sp + 1)));
        return size * n;
    }
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "content-length") {
            std::string value(trim_ascii(line.substr(colon + 1)));
            t->response.head.content_length = value;
            // A stated length above the cap is refused before any of the body is read.
            uint64_t n_value = 0;
            bool digits = !value.empty();
            for (char c : value.starts_with('+') ? value.substr(1) : value) {
                if (c < '0' || c > '9') { digits = false; break; }
                n_value = n_value > (UINT64_MAX - 9) / 10 ? UINT64_MAX : n_value * 10 + static_cast<uint64_t>(c - '0');
            }
            if (digits && n_value > t->request->limits.max_body) {
                t->failure = too_large_text(t->request->limits.max_body);
                return 0;
            }
        }
    }
    return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    if (!t->head_done) {
        t->head_done = true;
        t->lib->easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->response.head.status);
    }
    if (t->response.body.size() + len > t->request->limits.max_body) {
        t->failure = too_large_text(t->request->limits.max_body);
        return 0;
    }
    t->response.body.append(data, len);
    const long status = t->response.head.status;
    if (status >= 200 && status < 300 && t->request->on_chunk &&
        !t->request->on_chunk(t->response.head, t->response.body.size())) {
        t->failure = std::string(kStopped.english);
        return 0;
    }
    return len;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    const bool stopped = !t->request->outlives_stop && t->stopped != nullptr && t->stopped->load();
    if (stopped || (t->request->cancel != nullptr && t->request->cancel->load())) {
        t->failure = std::string(kCancelled.english);
        return 1;
    }
    return 0;
}

std::string_view transfer_failure_text(CURLcode rc) {
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return kNameNotFound.english;
        case CURLE_COULDNT_CONNECT: return kRefused.english;
        case CURLE_OPERATION_TIMEDOUT: return kTimedOut.english;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return kUntrusted.english;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_USE_SSL_FAILED: return kSecureFailed.english;
        case CURLE_GOT_NOTHING: return kNoReply.english;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE: return kBrokeOff.english;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: return kBadAddress.english;
        case CURLE_WEIRD_SERVER_REPLY: return kNotHttp.english;
        case CURLE_TOO_MANY_REDIRECTS: return kRedirects.english;
        case CURLE_OUT_OF_MEMORY: return kNoMemory.english;
        default: return kNotSent.english;
    }
}

// The Russian words of one cause, or none for a text that is not one of ours.
std::optional<std::string> russian_cause(std::string_view cause) {
    for (const FailureText& f : kFailureTexts)
        if (cause == f.english) return std::string(f.russian);
    if (cause.starts_with(kTooLargeHead) && cause.ends_with(kTooLargeTail)) {
        std::string_view n = cause.substr(kTooLargeHead.size(), cause.size() - kTooLargeHead.size() - kTooLargeTail.size());
        if (!n.empty() && n.find_first_not_of("0123456789") == std::string_view::npos)
            return "ответ больше " + std::string(n) + " байт";
    }
    return std::nullopt;
}

}  // namespace

HttpClient::HttpClient(std::string ca_pem) : ca_pem_(std::move(ca_pem)) {}

std::expected<HttpResponse, std::string> HttpClient::send(const HttpRequest& request) const {
    if (!request.outlives_stop && stopped_->load())
        return std::unexpected(std::string(kCancelled.english));
    auto loaded = curl_library();
    if (!loaded) return std::unexpected(std::string(kNoClient.english) + ": " + loaded.error());
    const CurlLibrary& lib = **loaded;
    std::unique_ptr<CURL, void (*)(CURL*)> curl(lib.easy_init(), lib.easy_cleanup);
    if (!curl) return std::unexpected(std::string(kNoClient.english));
    Transfer t;
    t.request = &request;
    t.stopped = stopped_.get();
    t.lib = &lib;
    t.curl = curl.get();
    CURL* c = curl.get();

    std::string protocols;
    for (const std::string& p : request.protocols) protocols += (protocols.empty() ? "" : ",") + p;
    lib.easy_setopt(c, CURLOPT_URL, request.url.c_str());
    if (request.method != "GET") lib.easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body) {
        lib.easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
        lib.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }
    lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols.c_str());
    lib.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols.c_str());
    lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(c, CURLOPT_USERAGENT, user_agent().c_str());
    lib.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    lib.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Only the anchors we name: the system bundle, or the constructor's.
    lib.easy_setopt(c, CURLOPT_CAPATH, nullptr);
    curl_blob blob{};
    if (ca_pem_.empty()) {
        lib.easy_setopt(c, CURLOPT_CAINFO, kSystemBundle);
    } else {
        lib.easy_setopt(c, CURLOPT_CAINFO, nullptr);
        blob.data = const_cast<char*>(ca_pem_.data());
        blob.len = ca_pem_.size();
        blob.flags = CURL_BLOB_NOCOPY;
        lib.easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }
    lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, request.limits.connect_secs);
    lib.easy_setopt(c, CURLOPT_TIMEOUT, request.limits.total_secs);
    if (request.limits.low_speed_secs > 0) {
        lib.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, request.limits.low_speed_bytes);
        lib.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, request.limits.low_speed_secs);
    }
    lib.easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    lib.easy_setopt(c, CURLOPT_HEADERDATA, &t);
    lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    lib.easy_setopt(c, CURLOPT_WRITEDATA, &t);
    lib.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    lib.easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    lib.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    curl_slist* headers = nullptr;
    for (const std::string& h : request.headers) headers = lib.slist_append(headers, h.c_str());
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_list(headers, lib.slist_free_all);
    lib.easy_setopt(c, CURLOPT_HTTPHEADER, headers);

    const CURLcode rc = lib.easy_perform(c);
    if (!t.failure.empty()) return std::unexpected(t.failure);
    if (rc != CURLE_OK) return std::unexpected(std::string(transfer_failure_text(rc)));
    if (!t.head_done) lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.head.status);
    // An empty 2xx body still tells its listener once.
    if (!t.head_done && request.on_chunk && t.response.head.status >= 200 && t.response.head.status < 300)
        request.on_chunk(t.response.head, 0);
    return std::move(t.response);
}

std::string clean_server_text(std::string_view text) {
    std::string out;
    size_t pos = 0, count = 0;
    while (pos < text.size() && count < 300) {
        const char32_t c = core::decode_utf8(text, pos);
        if (core::is_control_char(c)) continue;
        core::append_utf8(out, c);
        ++count;
    }
    return out;
}

std::string_view https_only_text() { return kHttpsOnly.english; }

std::string transfer_failures_in(bool english, std::string text) {
    if (english) return text;
    // Each cause follows ": " and ends the text or comes before the next ": ".
    size_t from = 0;
    while ((from = text.find(": ", from)) != std::string::npos) {
        const size_t start = from + 2;
        size_t end = text.find(": ", start);
        if (end == std::string::npos) end = text.size();
        if (auto russian = russian_cause(std::string_view(text).substr(start, end - start))) {
            text.replace(start, end - start, *russian);
            end = start + russian->size();
        }
        from = end;
    }
    return text;
}

std::string user_agent() { return "orvane/" + std::string(kVersion); }

}  // namespace orvane::app
