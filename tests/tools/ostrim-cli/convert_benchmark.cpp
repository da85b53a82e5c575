// convert_benchmark [N...]: builds synthetic mailboxes of N documents (default 5000 and 20000)
// with nsfgen and converts each with the built `ostrim-cli convert`, body formats 1 and 3.
// Prints documents per second, MB of NSF per second, the converter's CPU seconds and peak RSS.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs argv, returns its exit status and fills the child's resource usage.
int runChild(std::vector<std::string> args, rusage& usage) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);  // or the child's freopen writes our buffered lines a second time
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::stoi(argv[i]));
    if (sizes.empty()) sizes = {5000, 20000};
    const std::string bin = OSTRIM_BINARY_DIR "/bin/";
    fs::path dir = fs::path(OSTRIM_BINARY_DIR) / "bench-scratch" / "convert";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A profile registry of its own: every conversion adds its store to the default profile,
    // and the figures should not depend on what the user's profile lists.
    setenv("OSTRIM_MAPI_PROFILES", (dir / "mapi-profiles.json").c_str(), 1);

    // CPU seconds (user + system) beside the wall clock: on a shared machine they say more.
    std::printf("%10s %6s %12s %8s %8s %10s %14s\n", "documents", "format", "seconds", "CPU s",
                "docs/s", "MB/s", "peak RSS MB");
    for (int n : sizes) {
        fs::path nsf = dir / ("synthetic" + std::to_string(n) + ".nsf");
        rusage usage{};
        if (runChild({bin + "nsfgen", "--synthetic", std::to_string(n), "--seed", "1", "-o",
                      nsf.string()},
                     usage) != 0) {
            std::fprintf(stderr, "nsfgen failed\n");
            return 1;
        }
        double mb = static_cast<double>(fs::file_size(nsf)) / (1024.0 * 1024.0);
        for (int format : {1, 3}) {
            fs::path out = dir / ("out" + std::to_string(n) + "-" + std::to_string(format));
            auto start = std::chrono::steady_clock::now();
            int rc = runChild({bin + "ostrim-cli", "convert", "--body-format",
                               std::to_string(format), "--out-dir", out.string(), nsf.string()},
                              usage);
            double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                           .count();
            if (rc != 0) {
                std::fprintf(stderr, "ostrim-cli convert exited with %d\n", rc);
                return 1;
            }
            auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
            double cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
            std::printf("%10d %6d %12.2f %8.2f %8.0f %10.2f %14.1f\n", n, format, s, cpu, n / s,
                        mb / s, static_cast<double>(usage.ru_maxrss) / 1024.0);
        }
    }
    fs::remove_all(dir);
    return 0;
}
