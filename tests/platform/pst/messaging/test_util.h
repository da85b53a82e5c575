#pragma once
// Shared helpers of the messaging tests: scratch files, reference files, external readers.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/base/tempdir.h"
#include "tests/support/shell.h"

namespace pst::test {

inline std::string scratch(const std::string& name) {
    std::string path = base::privateTempPath(name);
    ::unlink(path.c_str());
    return path;
}

inline std::string referenceFile(const std::string& name) {
    return std::string(OSTRIM_REFERENCE_DIR) + "/pst/" + name;
}

using testsupport::have;
using testsupport::havePypff;
using testsupport::run;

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

inline const char* const kReferenceFiles[] = {"outlook-contacts-calendar.pst",
                                              "outlook-unicode-one-folder.pst",
                                              "outlook-sample-one-message.pst"};

}  // namespace pst::test
