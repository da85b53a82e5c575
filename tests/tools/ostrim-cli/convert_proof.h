#pragma once
// Helpers of the end-to-end tests of `ostrim-cli convert`: run the built binary, and read the
// PST files back with readers we did not write (pypff through pst_dump.py, readpst).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace convertproof {

namespace fs = std::filesystem;
using nlohmann::json;

inline const std::string kBin = OSTRIM_BINARY_DIR "/bin/";
inline const std::string kDemo = OSTRIM_BINARY_DIR "/samples/demo.nsf";

inline std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command; returns its exit status (-1 when it did not exit normally).
inline int run(const std::string& command) {
    int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline fs::path scratch(const std::string& name) {
    return testsupport::freshScratchDir("convert-proof", name);
}

struct Conversion {
    int exitCode = -1;
    std::string output;
};

// Converts `files` into `outDir` (default dir/out) with the binary, under the given TZ and a TMPDIR
// of its own.
inline Conversion convert(const fs::path& dir, const std::string& tz, int bodyFormat,
                          const std::vector<std::string>& files, fs::path outDir = {}) {
    if (outDir.empty()) outDir = dir / "out";
    fs::create_directories(dir / "tmp");
    std::string cmd = "env TZ=" + quote(tz) + " TMPDIR=" + quote((dir / "tmp").string()) + " " +
                      quote(kBin + "ostrim-cli") + " convert --body-format " +
                      std::to_string(bodyFormat) + " --out-dir " + quote(outDir.string());
    for (const auto& f : files) cmd += " " + quote(f);
    cmd += " >" + quote((dir / "log.txt").string()) + " 2>&1";
    Conversion c;
    c.exitCode = run(cmd);
    c.output = readAll(dir / "log.txt");
    return c;
}

inline json pypffDump(const fs::path& pst) {
    fs::path out = pst.string() + ".pypff.json";
    std::string cmd = "/usr/bin/python3 " +
                      quote(OSTRIM_SOURCE_DIR "/tests/tools/ostrim-cli/pst_dump.py") + " " +
                      quote(pst.string()) + " >" + quote(out.string());
    EXPECT_EQ(run(cmd), 0) << cmd;
    return json::parse(readAll(out));
}

inline const json* findFolder(const json& dump, const std::string& path) {
    for (const auto& f : dump["folders"])
        if (f["path"] == path) return &f;
    return nullptr;
}

inline const json* findItem(const json& dump, const std::string& subject) {
    for (const auto& f : dump["folders"])
        for (const auto& m : f["items"])
            if (m["subject"].is_string() && m["subject"] == subject) return &m;
    return nullptr;
}

// The items of a PST as pffexport exports them (pff_export.py): per item its labelled text
// fields and its property values, named properties resolved by libpff.
inline json pffExportDump(const fs::path& pst, const fs::path& work) {
    fs::create_directories(work);
    fs::path out = work / "pffexport.json";
    std::string cmd = "/usr/bin/python3 " +
                      quote(OSTRIM_SOURCE_DIR "/tests/tools/ostrim-cli/pff_export.py") + " " +
                      quote(pst.string()) + " " + quote(work.string()) + " >" +
                      quote(out.string());
    EXPECT_EQ(run(cmd), 0) << cmd;
    return json::parse(readAll(out));
}

inline const json* findExported(const json& dump, const std::string& subject) {
    for (const auto& item : dump["items"])
        if (item["fields"].value("Subject", "") == subject) return &item;
    return nullptr;
}

// The text of every file that readpst wrote (mbox, vCard, iCalendar), concatenated.
inline std::string readpstText(const fs::path& pst, const fs::path& dir) {
    fs::create_directories(dir);
    std::string cmd =
        "readpst -r -D -o " + quote(dir.string()) + " " + quote(pst.string()) + " >/dev/null 2>&1";
    EXPECT_EQ(run(cmd), 0) << cmd;
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) all += readAll(e.path()) + "\n";
    return all;
}

// The PST paths the run announced on its "PST: " lines.
inline std::vector<std::string> pstPaths(const std::string& output) {
    std::vector<std::string> paths;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("PST: ", 0) == 0) paths.push_back(line.substr(5));
    return paths;
}

inline bool emptyDir(const fs::path& dir) {
    return fs::is_directory(dir) && fs::is_empty(dir);
}

}  // namespace convertproof
