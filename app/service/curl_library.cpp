#include "app/service/curl_library.hpp"

#include "platform/shared_library.hpp"

namespace orvane::app {
namespace {

std::expected<void, std::string> bind_all(platform::SharedLibrary& library, CurlLibrary& c) {
    decltype(&curl_global_init) global_init = nullptr;
    auto bound = platform::first_failure(
        {library.bind(global_init, "curl_global_init"), library.bind(c.easy_init, "curl_easy_init"),
         library.bind(c.easy_cleanup, "curl_easy_cleanup"), library.bind(c.easy_setopt, "curl_easy_setopt"),
         library.bind(c.easy_perform, "curl_easy_perform"), library.bind(c.easy_getinfo, "curl_easy_getinfo"),
         library.bind(c.slist_append, "curl_slist_append"), library.bind(c.slist_free_all, "curl_slist_free_all"),
         library.bind(c.url, "curl_url"), library.bind(c.url_cleanup, "curl_url_cleanup"),
         library.bind(c.url_set, "curl_url_set"), library.bind(c.url_get, "curl_url_get"),
         library.bind(c.url_strerror, "curl_url_strerror"), library.bind(c.free, "curl_free")});
    if (!bound) return bound;
    if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return std::unexpected(library.soname() + " could not be initialised");
    return {};
}

}  // namespace

std::expected<const CurlLibrary*, std::string> curl_library() {
    static platform::LibraryTable<CurlLibrary> table(ORVANE_CURL_SONAME, bind_all);
    return table.get();
}

}  // namespace orvane::app
