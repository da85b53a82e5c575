#pragma once
// Compressed RTF, the value of PidTagRtfCompressed. MS-OXRTFCP 2.1.3.1.
//
// A 16-byte header (COMPSIZE, RAWSIZE, COMPTYPE, CRC) is followed either by the RTF as it is
// ("MELA") or by an LZ77 stream ("LZFu") over a 4096-byte circular dictionary that starts out
// holding a fixed run of common RTF text.
#include <string>
#include <string_view>

#include "platform/base/bytes.h"

namespace pst {

// Largest RTF the reader accepts; a header that claims more is taken as corrupt.
constexpr size_t kMaxRtfSize = size_t(1) << 30;

// Returns the RTF held in a PidTagRtfCompressed value, compressed or not. Throws
// base::FormatError with a clear text on a short or corrupt value (wrong sizes, unknown type,
// CRC mismatch, a reference outside what was written), and never reads past `data`.
std::string decompressRtf(base::ByteView data);

// Compresses `rtf` into a PidTagRtfCompressed value of type "LZFu" with its CRC.
base::Bytes compressRtf(std::string_view rtf);

// The CRC of MS-OXRTFCP 2.1.3.2: CRC-32 (polynomial 0xEDB88320) without the usual
// pre- and post-inversion, over the bytes that follow the header.
uint32_t rtfCrc(base::ByteView data, uint32_t crc = 0);

}  // namespace pst
