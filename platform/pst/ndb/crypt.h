#pragma once
// NDB_CRYPT_PERMUTE: the byte substitution Outlook applies by default to the data of external
// blocks (internal blocks, pages and the header are never encoded). MS-PST 5.1
#include <cstddef>
#include <cstdint>

namespace pst {

void permuteEncode(uint8_t* data, size_t size);
void permuteDecode(uint8_t* data, size_t size);

}  // namespace pst
