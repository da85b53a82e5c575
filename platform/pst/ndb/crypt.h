#pragma once
// NDB_CRYPT_PERMUTE: the byte substitution Outlook applies by default to the data of external
// blocks (internal blocks, pages and the header are never encoded). MS-PST 5.1
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pst {

void permuteEncode(uint8_t* data, size_t size);
// Encodes `size` bytes of `from` into `to` (the block writer encodes straight into the file's
// append buffer); the ranges must not overlap.
void permuteEncode(const uint8_t* from, uint8_t* to, size_t size);
void permuteDecode(uint8_t* data, size_t size);

// The ways the substitution is computed: a table look-up per byte, and vector forms for the
// processors that have their instructions (looked up at run time). All give the same bytes;
// the functions above take the fastest for all but the shortest runs.
enum class PermuteForm { Scalar, Avx2, Avx512Vbmi };
// The forms this processor runs, Scalar first and the fastest last.
const std::vector<PermuteForm>& permuteForms();
// Encodes (decode false) or decodes `size` bytes with one form of permuteForms(), in place
// when `from` is `to`. For the tests and benchmarks that compare the forms.
void permuteWith(PermuteForm form, bool decode, const uint8_t* from, uint8_t* to, size_t size);

}  // namespace pst
