#pragma once
// Shell commands of the tests: the external readers we check our files with.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>

namespace testsupport {

// Output (stdout and stderr) and exit status of a shell command.
inline std::pair<std::string, int> run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return {"", -1};
    std::array<char, 4096> buf;
    while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    int status = ::pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

inline bool have(const std::string& tool) {
    return run("command -v " + tool + " >/dev/null").second == 0;
}

inline bool havePypff() {
    return run("/usr/bin/python3 -c 'import pypff'").second == 0;
}

}  // namespace testsupport
