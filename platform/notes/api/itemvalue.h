#pragma once
// Item values in Notes' own encodings (nsfdata.h). The NSF file keeps an item's type in a
// column of its own, so the value bytes here start after the leading type WORD that Notes puts
// before every item value. Everything is little-endian and packed, as in Notes' canonical
// (on-disk) format. Decoders throw base::FormatError when the bytes do not hold what their
// headers promise; they never read outside the value.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/bytes.h"
#include "platform/notes/api/timedate.h"

namespace nsf {

// Item data types (TYPE_xxx).
enum : uint16_t {
    TYPE_INVALID_OR_UNKNOWN = 0x0000,
    TYPE_COMPOSITE = 0x0001,  // rich text: CD records
    TYPE_NUMBER = 0x0300,
    TYPE_NUMBER_RANGE = 0x0301,
    TYPE_TIME = 0x0400,
    TYPE_TIME_RANGE = 0x0401,
    TYPE_TEXT = 0x0500,
    TYPE_TEXT_LIST = 0x0501,
    TYPE_OBJECT = 0x0800,
};

// Item flags (ITEM_xxx).
enum : uint16_t {
    ITEM_SIGN = 0x0001,
    ITEM_SEAL = 0x0002,
    ITEM_SUMMARY = 0x0004,
    ITEM_READWRITERS = 0x0020,
    ITEM_NAMES = 0x0040,
    ITEM_PLACEHOLDER = 0x0100,
    ITEM_PROTECTED = 0x0200,
    ITEM_READERS = 0x0400,
};

// TYPE_TEXT: the LMBCS bytes, no terminator.
// TYPE_TEXT_LIST: LIST { USHORT ListEntries; } then ListEntries USHORT lengths, then the LMBCS
// strings back to back.
base::Bytes encodeTextList(const std::vector<std::string>& lmbcsValues);
std::vector<std::string> decodeTextList(base::ByteView value);

// Any text item as its list of LMBCS values (TYPE_TEXT gives one value).
std::vector<std::string> decodeTextValues(uint16_t type, base::ByteView value);

// TYPE_NUMBER: one NUMBER, an IEEE 754 double.
// TYPE_NUMBER_RANGE: RANGE { USHORT ListEntries; USHORT RangeEntries; } then ListEntries
// NUMBERs, then RangeEntries NUMBER_PAIRs { NUMBER Lower; NUMBER Upper; }.
struct NumberRange {
    std::vector<double> list;
    std::vector<std::pair<double, double>> ranges;
    bool operator==(const NumberRange&) const = default;
};
base::Bytes encodeNumber(double value);
base::Bytes encodeNumberRange(const NumberRange& numbers);
NumberRange decodeNumbers(uint16_t type, base::ByteView value);

// TYPE_TIME: one TIMEDATE.
// TYPE_TIME_RANGE: RANGE, then ListEntries TIMEDATEs, then RangeEntries TIMEDATE_PAIRs
// { TIMEDATE Lower; TIMEDATE Upper; }.
struct TimeRange {
    std::vector<TIMEDATE> list;
    std::vector<std::pair<TIMEDATE, TIMEDATE>> ranges;
    bool operator==(const TimeRange&) const = default;
};
base::Bytes encodeTime(const TIMEDATE& value);
base::Bytes encodeTimeRange(const TimeRange& times);
TimeRange decodeTimes(uint16_t type, base::ByteView value);

// TYPE_OBJECT holding a FILEOBJECT, the value of a "$FILE" item:
//   OBJECT_DESCRIPTOR Header { WORD ObjectType; DWORD RRV; }   ObjectType OBJECT_FILE (0); RRV
//                                                              names the object with the bytes
//   WORD FileNameLength; WORD HostType; WORD CompressionType; WORD FileAttributes; WORD Flags;
//   DWORD FileSize; TIMEDATE FileCreated; TIMEDATE FileModified;
//   then FileNameLength bytes of the LMBCS file name.
constexpr uint16_t OBJECT_FILE = 0;
constexpr size_t FILEOBJECT_SIZE = 36;
struct FileObject {
    uint32_t rrv = 0;
    std::string lmbcsName;
    uint16_t hostType = 0;
    uint16_t compressionType = 0;  // COMPRESS_NONE
    uint16_t fileAttributes = 0;
    uint16_t flags = 0;
    uint32_t fileSize = 0;
    TIMEDATE created;
    TIMEDATE modified;
    bool operator==(const FileObject&) const = default;
};
base::Bytes encodeFileObject(const FileObject& file);
FileObject decodeFileObject(base::ByteView value);

}  // namespace nsf
