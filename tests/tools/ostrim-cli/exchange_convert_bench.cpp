// exchange_convert_bench [N]: the Exchange road end to end. Builds a synthetic mailbox of N
// documents (5,000 unless given) with nsfgen, converts it with the built `ostrim-cli convert
// --exchange` into the local EWS test server (in this process, on a thread of its own), and the
// same file with `ostrim-cli convert` into a PST. Prints the HTTP requests per item and the
// converter's CPU per item on both roads: ostrim-cli runs as a child process, so its CPU is the
// client's alone, the Notes side included, the server's schema checks not.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ews/ews_test_server.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Run {
    int status = -1;
    double cpuSeconds = 0;  // user + system
    double wallSeconds = 0;
};

// Spawns `args` with its output thrown away and waits for it.
Run spawnAndWait(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Run run;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0) return run;
    run.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 5000;
    const std::string bin = OSTRIM_BINARY_DIR "/bin/";
    const fs::path dir = fs::path(OSTRIM_BINARY_DIR) / "bench-scratch" / "exchange-convert";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A fresh machine: no MAPI profile yet. The Exchange road's first use of Outlook makes it.
    const fs::path profiles = dir / "mapi-profiles.json";
    ::setenv("OSTRIM_MAPI_PROFILES", profiles.c_str(), 1);

    const fs::path nsf = dir / ("synthetic" + std::to_string(n) + ".nsf");
    if (spawnAndWait(
            {bin + "nsfgen", "--synthetic", std::to_string(n), "--seed", "1", "-o", nsf.string()})
            .status != 0) {
        std::fprintf(stderr, "nsfgen failed\n");
        return 1;
    }

    ewstest::ServerOptions options;
    ewstest::EwsTestServer server(dir.string(), options);
    ::setenv("OSTRIM_EWS_CA_FILE", server.caFile().c_str(), 1);
    ::setenv("OSTRIM_BENCH_EWS_PASSWORD", options.password.c_str(), 1);
    Run ews = spawnAndWait({bin + "ostrim-cli", "--quiet", "convert", nsf.string(), "--out-dir",
                            (dir / "ews-out").string(), "--exchange", server.url(), "--user",
                            options.user, "--password-env", "OSTRIM_BENCH_EWS_PASSWORD"});
    if (ews.status != 0) {
        std::fprintf(stderr, "ostrim-cli convert --exchange exited with %d\n", ews.status);
        return 1;
    }
    const size_t items = server.items().size();
    const int requests = server.httpRequests();
    Run pst = spawnAndWait({bin + "ostrim-cli", "--quiet", "convert", nsf.string(), "--out-dir",
                            (dir / "pst-out").string()});
    if (pst.status != 0) {
        std::fprintf(stderr, "ostrim-cli convert exited with %d\n", pst.status);
        return 1;
    }

    std::printf("documents: %d, items in the mailbox: %zu\n", n, items);
    std::printf("exchange: %d HTTP requests (", requests);
    const char* separator = "";
    for (const auto& [operation, count] : server.operations()) {
        std::printf("%s%s %d", separator, operation.c_str(), count);
        separator = ", ";
    }
    std::printf("), %.3f requests per item\n", double(requests) / double(items));
    int soap = 0;
    for (const auto& [operation, count] : server.operations()) soap += count;
    std::printf("exchange: %d SOAP requests, %d authentication rounds (%s) and throttled answers\n",
                soap, requests - soap, "NTLM, one handshake per connection");
    std::printf("exchange: %.2f s CPU, %.1f us per item (%.1f s wall)\n", ews.cpuSeconds,
                ews.cpuSeconds * 1e6 / double(items), ews.wallSeconds);
    std::printf("pst:      %.2f s CPU, %.1f us per item (%.1f s wall)\n", pst.cpuSeconds,
                pst.cpuSeconds * 1e6 / double(items), pst.wallSeconds);
    std::printf("exchange / pst CPU per item: %.2f\n", ews.cpuSeconds / pst.cpuSeconds);
    fs::remove_all(dir);
    return 0;
}
