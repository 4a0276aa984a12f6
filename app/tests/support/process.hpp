// Runs a program with given arguments, environment additions and stdin text, and collects its
// exit code and output; or starts one and keeps its stdin open.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace orvane::app::testing {

struct Child {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;

    // Environment: the test's own, minus XDG_RUNTIME_DIR (CI has none), plus `set`.
    static Child start(const std::vector<std::string>& args, const std::map<std::string, std::string>& set) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string kv = *e;
            const std::string key = kv.substr(0, kv.find('='));
            if (key == "XDG_RUNTIME_DIR" || set.contains(key)) continue;
            env.push_back(kv);
        }
        for (const auto& [k, v] : set) env.push_back(k + "=" + v);
        std::vector<char*> argv, envp;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int pin[2], pout[2], perr[2];
        if (pipe2(pin, O_CLOEXEC) || pipe2(pout, O_CLOEXEC) || pipe2(perr, O_CLOEXEC)) return {};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, pin[0], 0);
        posix_spawn_file_actions_adddup2(&fa, pout[1], 1);
        posix_spawn_file_actions_adddup2(&fa, perr[1], 2);
        Child c;
        if (posix_spawn(&c.pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(pin[0]);
        close(pout[1]);
        close(perr[1]);
        c.in = pin[1];
        c.out = pout[0];
        c.err = perr[0];
        return c;
    }

    void write(const std::string& text) const {
        size_t off = 0;
        while (off < text.size()) {
            const ssize_t n = ::write(in, text.data() + off, text.size() - off);
            if (n <= 0) return;
            off += static_cast<size_t>(n);
        }
    }

    // The watcher's once-a-second snapshot lines come whenever a second passes; tests that
    // read answers skip them unless they ask for them.
    bool keep_ticks = false;
    static bool is_tick(std::string_view line) { return line.starts_with(R"({"event":"timer:snapshot")"); }
    std::string without_ticks(const std::string& text) const {
        if (keep_ticks) return text;
        std::string kept;
        size_t at = 0;
        while (at < text.size()) {
            size_t nl = text.find('\n', at);
            const size_t end = nl == std::string::npos ? text.size() : nl + 1;
            if (!is_tick(std::string_view(text).substr(at, end - at))) kept.append(text, at, end - at);
            at = end;
        }
        return kept;
    }

    // One line of stdout, waiting up to `ms`; empty on time-out or end.
    std::string read_line(int ms = 30000) {
        for (;;) {
            if (auto nl = pending.find('\n'); nl != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (!keep_ticks && is_tick(line)) continue;
                return line;
            }
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, ms) <= 0) return {};
            char buf[4096];
            const ssize_t n = ::read(out, buf, sizeof buf);
            if (n <= 0) return {};
            pending.append(buf, static_cast<size_t>(n));
        }
    }

    static std::string drain(int fd) {
        std::string s;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
        return s;
    }

    struct Done {
        int code = -1;
        std::string out, err;
    };
    // Closes stdin and waits for the end.
    Done finish() {
        close(in);
        Done d;
        d.out = without_ticks(pending + drain(out));
        d.err = drain(err);
        close(out);
        close(err);
        int status = 0;
        waitpid(pid, &status, 0);
        d.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return d;
    }

    std::string pending;
};

inline Child::Done run_program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                               const std::string& input) {
    Child c = Child::start(args, env);
    c.write(input);
    return c.finish();
}

}  // namespace orvane::app::testing
