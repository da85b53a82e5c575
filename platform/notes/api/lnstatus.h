#pragma once
// Statuses of the LN object API: 32-bit Notes-style codes with a message text each.
//
// Error mode. By default a failing call returns its status. After LNSetThrowAllErrorsGlobal(true)
// a failing call throws its status instead: the exception object is the LNSTATUS value itself,
// so callers write `catch (LNSTATUS status)`. Statuses that are not errors are returned in both
// modes and never thrown:
//   - LNWARN_TOO_MUCH_TEXT: LNRichText::GetText stopped at its chunk size; more text follows.
//   - the statuses of LNStringTranslate: the caller's raw-bytes fallback depends on seeing them.
#include <cstdint>
#include <string>

using LNSTATUS = uint32_t;
using LNINT = long;
using LNBOOL = bool;

// Errors (0xC000xxxx) and warnings (0xD000xxxx).
enum : LNSTATUS {
    LNNOERROR = 0,

    LNERR_SESSION_NOT_INITIALIZED = 0xC0000101,
    LNERR_CONFIG_UNREADABLE = 0xC0000102,
    LNERR_CONFIG_INVALID = 0xC0000103,

    LNERR_FILE_NOT_FOUND = 0xC0000110,
    LNERR_FILE_IS_FOLDER = 0xC0000111,
    LNERR_FILE_UNREADABLE = 0xC0000112,
    LNERR_NOT_A_DATABASE = 0xC0000113,
    LNERR_CORRUPT_DATABASE = 0xC0000114,
    LNERR_NEWER_DATABASE = 0xC0000115,
    LNERR_DATABASE_NOT_OPEN = 0xC0000116,
    LNERR_FILE_WRITE_FAILED = 0xC0000117,

    LNERR_SERVER_UNKNOWN = 0xC0000120,
    LNERR_SERVER_UNREACHABLE = 0xC0000121,
    LNERR_INVALID_SERVER_PATH = 0xC0000122,

    LNERR_VIEWFOLDER_NOT_FOUND = 0xC0000130,
    LNERR_VIEWFOLDER_NOT_OPEN = 0xC0000131,
    LNERR_INDEX_OUT_OF_RANGE = 0xC0000132,

    LNERR_NOTE_NOT_FOUND = 0xC0000140,
    LNERR_NOTE_NOT_OPEN = 0xC0000141,

    LNERR_ITEM_NOT_FOUND = 0xC0000150,
    LNERR_ITEM_WRONG_TYPE = 0xC0000151,
    LNERR_ITEM_DAMAGED = 0xC0000152,

    LNERR_NULL_OBJECT = 0xC0000160,
    LNERR_INVALID_ARGUMENT = 0xC0000161,

    LNERR_UNTRANSLATABLE_TEXT = 0xC0000170,
    LNERR_BUFFER_TOO_SMALL = 0xC0000171,
    LNERR_UNKNOWN_CHARSET = 0xC0000172,

    LNERR_INVALID_DATETIME = 0xC0000180,

    LNERR_ATTACHMENT_NOT_FOUND = 0xC0000190,
    LNERR_ATTACHMENT_WRITE_FAILED = 0xC0000191,

    LNERR_EXPORTER_NOT_FOUND = 0xC00001A0,
    LNERR_EXPORT_FAILED = 0xC00001A1,
    LNERR_INVALID_CURSOR = 0xC00001A2,
    LNERR_EXPORT_BAD_RANGE = 0xC00001A3,
    LNERR_EXPORT_WRITE_FAILED = 0xC00001A4,

    LNWARN_TOO_MUCH_TEXT = 0xD000014F,
};

// True for statuses that are returned in every error mode (see above).
inline bool LNIsWarning(LNSTATUS status) {
    return (status & 0xF0000000u) == 0xD0000000u;
}

void LNSetThrowAllErrorsGlobal(LNBOOL on);
LNBOOL LNGetThrowAllErrorsGlobal();

// Writes the status's message text, zero-terminated and cut to at most `size` - 1 bytes on a
// character boundary, into `buffer`; returns the number of bytes written without the zero.
// `flags` is accepted for the Notes signature and ignored.
LNINT LNGetErrorMessageText(LNSTATUS status, char* buffer, LNINT size, LNINT flags = 0);

// The message text of a status as a string.
std::string LNGetErrorMessage(LNSTATUS status);

namespace nsf {

// Thrown inside the stand-in by the layers below the LN classes (file reader, item codecs); the
// LN calls turn it into their returned or thrown status.
struct StatusError {
    LNSTATUS status;
};

// The LN calls end with this: returns the status, or throws it in throw-all-errors mode.
LNSTATUS lnResult(LNSTATUS status);

}  // namespace nsf
