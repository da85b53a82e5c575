#pragma once
// The NSF database file of the stand-in: an SQLite file that keeps Notes' own item encodings.
// docs/nsf-format.md describes the tables; NsfWriter makes files, NsfReader reads them.
#include <array>
#include <cstdint>
#include <string>

#include "platform/base/bytes.h"
#include "platform/notes/api/timedate.h"

namespace nsf {

using NOTEID = uint32_t;
using UNID = std::array<uint8_t, 16>;

// PRAGMA application_id of our NSF files: "ONSF".
constexpr uint32_t NSF_APPLICATION_ID = 0x4F4E5346;
// PRAGMA user_version: the layout version this code writes and the newest it reads.
constexpr int NSF_FORMAT_VERSION = 1;

// Note classes (NOTE_CLASS_xxx).
constexpr uint16_t NOTE_CLASS_DOCUMENT = 0x0001;

// One item as stored: name, Notes type and flags, value in Notes' encoding (without the type
// WORD, see itemvalue.h).
struct ItemRecord {
    std::string name;  // UTF-8
    uint16_t type = 0;
    uint16_t flags = 0;
    base::Bytes value;
};

struct NoteInfo {
    NOTEID id = 0;
    UNID unid{};
    uint16_t noteClass = NOTE_CLASS_DOCUMENT;
    TIMEDATE created;
    TIMEDATE modified;
};

// The UNID as Notes prints it: 32 upper-case hex digits, File part then Note part, each
// DWORD high word first.
std::string unidText(const UNID& unid);

}  // namespace nsf
