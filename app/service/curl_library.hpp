// libcurl, opened when the first request or address check needs it and set up once then. Linked
// in, the loader bound it and its TLS, LDAP and SSH libraries before main at every start: about
// 20 ms, a tenth of the program's start before its window.
#pragma once

#include <curl/curl.h>

#include <expected>
#include <string>

namespace orvane::app {

// The entry points the program calls, each with libcurl's own type.
struct CurlLibrary {
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    // Called through this pointer, an option's value escapes the header's compile-time type check:
    // it must be of the option's own type (long, a pointer, curl_off_t), as libcurl reads it so.
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_cleanup) url_cleanup = nullptr;
    decltype(&curl_url_set) url_set = nullptr;
    decltype(&curl_url_get) url_get = nullptr;
    decltype(&curl_url_strerror) url_strerror = nullptr;
    decltype(&curl_free) free = nullptr;
};

// The library, loaded and initialised on the first call (from any thread); the error says why it
// could not be, and stays the answer for the rest of the run.
std::expected<const CurlLibrary*, std::string> curl_library();

}  // namespace orvane::app
