#pragma once
// The CRC-32 of MS-PST 5.3: the reflected 0xEDB88320 polynomial, started at 0 and not inverted
// (so it differs from zlib's crc32). It runs over every block written: folded with carry-less
// multiplication where the processor has it, slice-by-8 tables otherwise and for the tail.
#include <cstddef>
#include <cstdint>

namespace pst {

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

}  // namespace pst
