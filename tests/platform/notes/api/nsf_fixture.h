#pragma once
// Scratch files for the NSF tests, in a folder of their own under the build tree.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/bytes.h"
#include "tests/support/scratch.h"

namespace nsftest {

inline std::string scratchDir(const std::string& name) {
    return testsupport::freshScratchDir("notes_api", name).string();
}

inline base::Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return base::Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void writeAll(const std::string& path, base::ByteView bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace nsftest
