// Verifying a prehashed minisign signature of an update file (256 MiB, the largest update the
// program takes; 1 MiB with ORVANE_BENCH_SMALL=1): our check on the bytes in memory, and Debian's
// `minisign -V` on the same file for comparison, which must not be faster.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "app/update/minisign.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return -1;
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Fixture {
    fs::path dir, file, pub, key, sig;
    std::string data;
    Fixture() {
        const size_t size = std::getenv("ORVANE_BENCH_SMALL") ? (1u << 20) : (256u << 20);
        dir = fs::temp_directory_path() / ("orvane-bench-verify-" + std::to_string(getpid()));
        fs::create_directories(dir);
        file = dir / "update.bin";
        pub = dir / "k.pub";
        key = dir / "k.key";
        sig = dir / "update.bin.minisig";
        data.resize(size);
        std::mt19937_64 rng(7);
        for (size_t i = 0; i + 8 <= size; i += 8) {
            const uint64_t v = rng();
            std::memcpy(data.data() + i, &v, 8);
        }
        std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        run({"/usr/bin/minisign", "-G", "-W", "-q", "-f", "-p", pub.string(), "-s", key.string()});
        run({"/usr/bin/minisign", "-S", "-q", "-s", key.string(), "-m", file.string()});
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_VerifyPrehashed(benchmark::State& state) {
    Fixture& f = fixture();
    auto key = orvane::app::parse_minisign_key(slurp(f.pub));
    auto sig = orvane::app::parse_minisign_signature(slurp(f.sig));
    if (!key || !sig) return state.SkipWithError("no key or signature");
    std::vector<orvane::app::MinisignKey> keys{*key};
    const auto* bytes = reinterpret_cast<const uint8_t*>(f.data.data());
    for (auto _ : state) {
        auto ok = orvane::app::minisign_verify(keys, *sig, std::span(bytes, f.data.size()));
        if (!ok) state.SkipWithError(ok.error().c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.data.size()));
}

void BM_MinisignProgram(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        if (run({"/usr/bin/minisign", "-V", "-q", "-p", f.pub.string(), "-m", f.file.string()}) != 0)
            state.SkipWithError("minisign -V refused");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.data.size()));
}

BENCHMARK(BM_VerifyPrehashed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MinisignProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
