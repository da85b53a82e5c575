#pragma once
// Scratch folders of the tests: test-scratch/<group>/<name> in the build tree, emptied for each
// use, so that what a test leaves can be looked at after a failure.
#include <filesystem>
#include <string>

namespace testsupport {

inline std::filesystem::path freshScratchDir(const std::string& group, const std::string& name) {
    std::filesystem::path dir =
        std::filesystem::path(OSTRIM_BINARY_DIR) / "test-scratch" / group / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace testsupport
