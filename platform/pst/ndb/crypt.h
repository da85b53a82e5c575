#pragma once
// NDB_CRYPT_PERMUTE: the byte substitution Outlook applies by default to the data of external
// blocks (internal blocks, pages and the header are never encoded). MS-PST 5.1
#include <cstddef>
#include <cstdint>

namespace pst {

void permuteEncode(uint8_t* data, size_t size);
// Encodes `size` bytes of `from` into `to` (the block writer encodes straight into the file's
// append buffer); the ranges must not overlap.
void permuteEncode(const uint8_t* from, uint8_t* to, size_t size);
void permuteDecode(uint8_t* data, size_t size);

}  // namespace pst
