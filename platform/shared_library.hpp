// A shared library opened when it is first needed rather than by the loader at start: every start
// binds the symbols of each library linked in, and of all that library depends on, before main.
// Libraries a start may never use (the HTTPS stack, the zip reader) are bound here instead.
#pragma once

#include <expected>
#include <initializer_list>
#include <mutex>
#include <string>

namespace orvane::platform {

class SharedLibrary {
public:
    explicit SharedLibrary(std::string soname) : soname_(std::move(soname)) {}
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Opens the library on the first call, from whichever thread makes it; later calls give the
    // same answer. The error names the library and says why it could not be opened.
    std::expected<void, std::string> open();

    // Points `fn` at the open library's function `name`, declared with the type it has there.
    template <class F>
    std::expected<void, std::string> bind(F*& fn, const char* name) const {
        void* found = find(name);
        if (found == nullptr) return std::unexpected(soname_ + " has no " + name);
        fn = reinterpret_cast<F*>(found);
        return {};
    }

    const std::string& soname() const { return soname_; }

private:
    void* find(const char* name) const;

    std::string soname_;
    std::once_flag once_;
    void* handle_ = nullptr;  // kept open to the end of the process
    std::string error_;
};

// The first failure of a series of steps (bindings, say), or none.
std::expected<void, std::string> first_failure(std::initializer_list<std::expected<void, std::string>> steps);

// A table of a library's functions, `Api`, filled on first use: the library opened, then `bind_all`
// binds each entry (and may set the library up). The answer, the table or why it could not be
// had, stays the same for the rest of the run.
template <class Api>
class LibraryTable {
public:
    using BindAll = std::expected<void, std::string> (*)(SharedLibrary&, Api&);
    LibraryTable(std::string soname, BindAll bind_all) : library_(std::move(soname)), bind_all_(bind_all) {}

    std::expected<const Api*, std::string> get() {
        std::call_once(once_, [this] {
            ready_ = library_.open();
            if (ready_) ready_ = bind_all_(library_, api_);
        });
        if (!ready_) return std::unexpected(ready_.error());
        return &api_;
    }

private:
    SharedLibrary library_;
    BindAll bind_all_;
    std::once_flag once_;
    Api api_{};
    std::expected<void, std::string> ready_;
};

}  // namespace orvane::platform
