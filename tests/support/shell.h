#pragma once
// Shell commands of the tests: the external readers we check our files with. The
// pst-extractor helpers need OSTRIM_SOURCE_DIR and OSTRIM_BINARY_DIR, as every test target has.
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

// A reader we did not write, stopped after five minutes: a reader that loops on a file fails
// its test instead of hanging the run.
inline std::pair<std::string, int> runReader(const std::string& cmd) {
    return run("timeout 300 " + cmd);
}

// pst-extractor (a port of java-libpst), installed into the build folder from the pinned lock
// file of tests/support/pst-extractor; false where node is missing.
inline bool havePstExtractor() {
    return have("node");
}

// The file as pst-extractor lists it (tests/support/pst-extractor/list.js): folders with their
// message counts, subjects, attachment names and sizes.
inline std::pair<std::string, int> pstExtractorListing(const std::string& path) {
    return runReader("env NODE_PATH=" OSTRIM_BINARY_DIR
                     "/pst-extractor/node_modules node " OSTRIM_SOURCE_DIR
                     "/tests/support/pst-extractor/list.js '" +
                     path + "'");
}

}  // namespace testsupport
