// The fake server's implementation: the only test file that sees Asio, Beast and OpenSSL.
#include "app/tests/support/fake_server.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace orvane::app::testing {
namespace {

// A throw-away CA and a leaf for 127.0.0.1 signed by it, all PEM.
struct TestPki {
    std::string ca_pem, cert_pem, key_pem;

    static TestPki make() {
        TestPki out;
        EVP_PKEY* ca_key = EVP_EC_gen("P-256");
        EVP_PKEY* leaf_key = EVP_EC_gen("P-256");
        X509* ca = make_cert(ca_key, nullptr, ca_key, "orvane test CA", true, 1);
        X509* leaf = make_cert(leaf_key, ca, ca_key, "127.0.0.1", false, 2);
        out.ca_pem = pem_of(ca);
        out.cert_pem = pem_of(leaf);
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, leaf_key, nullptr, nullptr, 0, nullptr, nullptr);
        out.key_pem = bio_text(bio);
        BIO_free(bio);
        X509_free(ca);
        X509_free(leaf);
        EVP_PKEY_free(ca_key);
        EVP_PKEY_free(leaf_key);
        return out;
    }

private:
    static void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    static X509* make_cert(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, const char* cn, bool is_ca, long serial) {
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
        X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
        X509* signer = issuer ? issuer : cert;
        if (is_ca) {
            add_ext(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
            add_ext(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
            add_ext(cert, signer, NID_subject_key_identifier, "hash");
        } else {
            add_ext(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
            add_ext(cert, signer, NID_subject_alt_name, "IP:127.0.0.1");
            add_ext(cert, signer, NID_ext_key_usage, "serverAuth");
        }
        X509_sign(cert, issuer_key, EVP_sha256());
        return cert;
    }
    static std::string bio_text(BIO* bio) {
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        return std::string(data, static_cast<size_t>(n));
    }
    static std::string pem_of(X509* cert) {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, cert);
        std::string s = bio_text(bio);
        BIO_free(bio);
        return s;
    }
};

}  // namespace

struct FakeServer::Impl {
    explicit Impl(bool tls) : tls_(tls), ssl_(boost::asio::ssl::context::tls_server) {
        if (tls_) {
            pki_ = TestPki::make();
            ssl_.use_certificate_chain(boost::asio::buffer(pki_.cert_pem));
            ssl_.use_private_key(boost::asio::buffer(pki_.key_pem), boost::asio::ssl::context::pem);
        }
        using boost::asio::ip::tcp;
        acceptor_.open(tcp::v4());
        acceptor_.set_option(tcp::acceptor::reuse_address(true));
        acceptor_.bind(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        accept_thread_ = std::thread([this] { accept_loop(); });
    }

    ~Impl() {
        stopping_ = true;
        boost::system::error_code ec;
        // A connection to ourselves ends the blocking accept.
        {
            boost::asio::io_context io;
            boost::asio::ip::tcp::socket s(io);
            s.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
        }
        accept_thread_.join();
        std::vector<std::thread> conns;
        {
            std::lock_guard lock(mu_);
            conns.swap(conns_);
        }
        for (auto& t : conns) t.join();
    }

    uint16_t port() const { return port_; }
    std::string base_url() const { return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_); }
    const std::string& ca_pem() const { return pki_.ca_pem; }

    void route(const std::string& path, FakeResponse response) {
        std::lock_guard lock(mu_);
        routes_[path] = std::move(response);
    }
    void handle(FakeHandler handler) {
        std::lock_guard lock(mu_);
        handler_ = std::move(handler);
    }
    std::vector<SeenRequest> requests() const {
        std::lock_guard lock(mu_);
        return seen_;
    }

    void accept_loop() {
        while (!stopping_) {
            boost::asio::ip::tcp::socket socket(io_);
            boost::system::error_code ec;
            acceptor_.accept(socket, ec);
            if (ec || stopping_) break;
            std::lock_guard lock(mu_);
            conns_.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
        }
    }

    template <class Stream>
    void answer(Stream& stream) {
        namespace http = boost::beast::http;
        boost::beast::flat_buffer buffer;
        http::request<http::string_body> req;
        boost::system::error_code ec;
        http::read(stream, buffer, req, ec);
        if (ec) return;
        SeenRequest seen{std::string(req.method_string()), std::string(req.target()), {}, req.body()};
        for (const auto& field : req) {
            std::string name(field.name_string());
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            seen.headers[name] = std::string(field.value());
        }
        FakeResponse r;
        FakeHandler handler;
        {
            std::lock_guard lock(mu_);
            seen_.push_back(seen);
            handler = handler_;
        }
        std::optional<FakeResponse> handled = handler ? handler(seen) : std::nullopt;
        {
            std::lock_guard lock(mu_);
            auto it = routes_.find(seen.target);
            if (handled) {
                r = std::move(*handled);
            } else if (it == routes_.end()) {
                r.status = 404;
                r.reason = "Not Found";
                r.body = "no such path";
            } else {
                r = it->second;
            }
        }
        if (r.reset) {
            // Linger 0: the close sends a reset.
            stream_socket(stream).set_option(boost::asio::socket_base::linger(true, 0), ec);
            stream_socket(stream).close(ec);
            return;
        }
        for (auto waited = std::chrono::milliseconds(0); waited < r.delay && !stopping_; waited += std::chrono::milliseconds(20))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\nConnection: close\r\n";
        for (const auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
        if (r.length == FakeResponse::Length::exact) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
        if (r.length == FakeResponse::Length::custom) head += "Content-Length: " + r.content_length + "\r\n";
        head += "\r\n";
        boost::asio::write(stream, boost::asio::buffer(head), ec);
        size_t sent = 0;
        const size_t limit = std::min(r.stall_after, r.body.size());
        while (!ec && sent < limit) {
            const size_t n = std::min(limit - sent, r.piece == 0 ? limit : r.piece);
            boost::asio::write(stream, boost::asio::buffer(r.body.data() + sent, n), ec);
            sent += n;
            if (r.pause.count() > 0 && sent < limit) std::this_thread::sleep_for(r.pause);
        }
        if (r.stall_after < r.body.size()) {
            // Hold the connection open until the client leaves or the server stops.
            while (!stopping_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                char probe;
                boost::system::error_code rec;
                const size_t avail = stream_socket(stream).available(rec);
                if (rec) break;
                if (avail == 0) {
                    pollfd p{stream_socket(stream).native_handle(), POLLIN, 0};
                    if (::poll(&p, 1, 0) > 0 && ::recv(p.fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) break;
                }
            }
        }
    }

    static boost::asio::ip::tcp::socket& stream_socket(boost::asio::ip::tcp::socket& s) { return s; }
    static boost::asio::ip::tcp::socket& stream_socket(boost::asio::ssl::stream<boost::asio::ip::tcp::socket>& s) {
        return s.next_layer();
    }

    void serve(boost::asio::ip::tcp::socket socket) {
        boost::system::error_code ec;
        if (tls_) {
            boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream(std::move(socket), ssl_);
            stream.handshake(boost::asio::ssl::stream_base::server, ec);
            if (ec) return;
            answer(stream);
            // close_notify once, without waiting for the client's: a body that ends with the
            // connection needs it.
            ::SSL_shutdown(stream.native_handle());
            stream.next_layer().close(ec);
        } else {
            answer(socket);
            socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
            socket.close(ec);
        }
    }

    bool tls_;
    TestPki pki_;
    boost::asio::ssl::context ssl_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread accept_thread_;
    mutable std::mutex mu_;
    std::map<std::string, FakeResponse> routes_;
    FakeHandler handler_;
    std::vector<SeenRequest> seen_;
    std::vector<std::thread> conns_;
};

FakeServer::FakeServer(bool tls) : impl_(std::make_unique<Impl>(tls)) {}
FakeServer::~FakeServer() = default;
uint16_t FakeServer::port() const { return impl_->port(); }
std::string FakeServer::base_url() const { return impl_->base_url(); }
const std::string& FakeServer::ca_pem() const { return impl_->ca_pem(); }
void FakeServer::route(const std::string& path, FakeResponse response) { impl_->route(path, std::move(response)); }
void FakeServer::handle(FakeHandler handler) { impl_->handle(std::move(handler)); }
std::vector<SeenRequest> FakeServer::requests() const { return impl_->requests(); }

}  // namespace orvane::app::testing
