#pragma once
// Shared helpers of the messaging tests: scratch files, reference files, external readers.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "platform/base/tempdir.h"

namespace pst::test {

inline std::string scratch(const std::string& name) {
    std::string path = base::privateTempPath(name);
    ::unlink(path.c_str());
    return path;
}

inline std::string referenceFile(const std::string& name) {
    return std::string(OSTRIM_REFERENCE_DIR) + "/pst/" + name;
}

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

inline const char* const kReferenceFiles[] = {"outlook-contacts-calendar.pst",
                                              "outlook-unicode-one-folder.pst",
                                              "outlook-sample-one-message.pst"};

}  // namespace pst::test
