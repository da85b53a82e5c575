/*
 * Helpers shared by the messaging tests: fresh scratch paths, paths into the reference directory,
 * the test-support runners brought into this namespace, and the names of the Outlook-made
 * reference files.
 */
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
    // The path is unlinked before it is returned, so a test never finds a file from an earlier
    // run; unlink's result is ignored, so a missing file is no error.
    return path;
}

inline std::string referenceFile(const std::string& name) {
    return std::string(OSTRIM_REFERENCE_DIR) + "/pst/" + name;
}

using testsupport::have;
using testsupport::havePstExtractor;
using testsupport::havePypff;
using testsupport::pstExtractorListing;
using testsupport::run;
using testsupport::runReader;

// The three Outlook-made files under the reference directory's pst folder.
inline const char* const kReferenceFiles[] = {"outlook-contacts-calendar.pst",
                                              "outlook-unicode-one-folder.pst",
                                              "outlook-sample-one-message.pst"};

}  // namespace pst::test
