#pragma once
// Scratch files for the NSF tests, in a folder of their own under the build tree.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/bytes.h"

namespace nsftest {

inline std::string scratchDir(const std::string& name) {
    std::filesystem::path dir =
        std::filesystem::path(OSTRIM_BINARY_DIR) / "test-scratch" / "notes_api" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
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
