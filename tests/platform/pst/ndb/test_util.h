#pragma once
// Shared helpers of the NDB tests: scratch files and generated node data.
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/base/tempdir.h"
#include "platform/pst/ndb/node_data.h"

namespace pst::test {

inline std::string scratch(const std::string& name) {
    std::string path = base::privateTempPath(name);
    ::unlink(path.c_str());
    return path;
}

inline std::string referenceFile(const std::string& name) {
    return std::string(OSTRIM_REFERENCE_DIR) + "/pst/" + name;
}

// `size` bytes in blocks of at most `blockSize`, deterministic for a seed.
inline NodeData makeData(size_t size, uint32_t seed, size_t blockSize = kMaxBlockData) {
    NodeData d;
    std::mt19937 rng(seed);
    while (size) {
        size_t n = std::min(size, blockSize);
        base::Bytes b(n);
        for (auto& x : b) x = uint8_t(rng());
        d.blocks.push_back(std::move(b));
        size -= n;
    }
    return d;
}

}  // namespace pst::test

#include <gtest/gtest.h>

#include "platform/pst/ndb/ndb_check.h"

namespace pst::test {

// Every file a test writes goes through the checker; warnings are allowed where a test leaves
// parents out, errors never.
inline void expectNoErrors(const std::string& path) {
    for (const Finding& f : checkNdb(path))
        EXPECT_EQ(Finding::Severity::Warning, f.severity) << path << ": " << f.toString();
}

inline void expectClean(const std::string& path) {
    for (const Finding& f : checkNdb(path)) ADD_FAILURE() << path << ": " << f.toString();
}

}  // namespace pst::test
