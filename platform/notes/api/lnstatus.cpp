/*
 * Maps each status to its message text and holds the process-wide throw-all-errors switch.
 * lnResult is where the LN calls apply that switch, letting errors through as thrown LNSTATUS
 * values while warnings and success are only returned.
 */
#include "platform/notes/api/lnstatus.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Atomic, so the switch can be flipped from one thread while others read it, without a lock.
std::atomic<bool> throwAllErrors{false};

// Returns nullptr for any code not listed, which LNGetErrorMessage turns into a formatted text.
const char* messageOf(LNSTATUS status) {
    switch (status) {
        case LNNOERROR:
            return "No error";
        case LNERR_SESSION_NOT_INITIALIZED:
            return "The Notes session is not initialized";
        case LNERR_CONFIG_UNREADABLE:
            return "Unable to read the Notes client configuration file";
        case LNERR_CONFIG_INVALID:
            return "The Notes client configuration file is not valid";
        case LNERR_FILE_NOT_FOUND:
            return "File does not exist";
        case LNERR_FILE_IS_FOLDER:
            return "The path names a folder, not a database file";
        case LNERR_FILE_UNREADABLE:
            return "Unable to read the database file";
        case LNERR_NOT_A_DATABASE:
            return "File is not a Notes database";
        case LNERR_CORRUPT_DATABASE:
            return "Database is damaged and cannot be read";
        case LNERR_NEWER_DATABASE:
            return "Database was made by a newer version and cannot be read";
        case LNERR_DATABASE_NOT_OPEN:
            return "Database is not open";
        case LNERR_FILE_WRITE_FAILED:
            return "Unable to write the database file";
        case LNERR_SERVER_UNKNOWN:
            return "Unable to find path to server";
        case LNERR_SERVER_UNREACHABLE:
            return "Server not responding";
        case LNERR_INVALID_SERVER_PATH:
            return "The database path is not valid on the server";
        case LNERR_VIEWFOLDER_NOT_FOUND:
            return "View or folder not found";
        case LNERR_VIEWFOLDER_NOT_OPEN:
            return "View or folder is not open";
        case LNERR_INDEX_OUT_OF_RANGE:
            return "Index is out of range";
        case LNERR_NOTE_NOT_FOUND:
            return "Invalid or nonexistent document";
        case LNERR_NOTE_NOT_OPEN:
            return "Document is not open";
        case LNERR_ITEM_NOT_FOUND:
            return "Item not found";
        case LNERR_ITEM_WRONG_TYPE:
            return "Item is not of the requested type";
        case LNERR_ITEM_DAMAGED:
            return "Item value is damaged";
        case LNERR_NULL_OBJECT:
            return "Object is not initialized";
        case LNERR_INVALID_ARGUMENT:
            return "Invalid argument";
        case LNERR_UNTRANSLATABLE_TEXT:
            return "Text cannot be translated";
        case LNERR_BUFFER_TOO_SMALL:
            return "Buffer is too small for the text";
        case LNERR_UNKNOWN_CHARSET:
            return "Unknown character set";
        case LNERR_INVALID_DATETIME:
            return "Invalid date or time";
        case LNERR_ATTACHMENT_NOT_FOUND:
            return "Attachment not found in the database";
        case LNERR_ATTACHMENT_WRITE_FAILED:
            return "Unable to write the attachment file";
        case LNERR_EXPORTER_NOT_FOUND:
            return "Rich text exporter not found";
        case LNERR_EXPORT_FAILED:
            return "Rich text export failed";
        case LNERR_INVALID_CURSOR:
            return "Rich text cursor is not valid";
        case LNERR_EXPORT_BAD_RANGE:
            return "The range to export lies outside the rich text";
        case LNERR_EXPORT_WRITE_FAILED:
            return "Unable to write the export file";
        case LNWARN_TOO_MUCH_TEXT:
            return "More text remains than one call returns";
    }
    return nullptr;
}

}  // namespace

void LNSetThrowAllErrorsGlobal(LNBOOL on) {
    throwAllErrors = on;
}
LNBOOL LNGetThrowAllErrorsGlobal() {
    return throwAllErrors;
}

std::string LNGetErrorMessage(LNSTATUS status) {
    if (const char* text = messageOf(status)) return text;
    char buffer[48];
    // An unlisted code such as 0xC0000199 gives "Unknown error 0xC0000199", which fits the 48-byte
    // buffer.
    std::snprintf(buffer, sizeof buffer, "Unknown error 0x%08X", unsigned(status));
    return buffer;
}

LNINT LNGetErrorMessageText(LNSTATUS status, char* buffer, LNINT size, LNINT /*flags*/) {
    // A null buffer or a size of zero or less writes nothing and returns 0.
    if (!buffer || size <= 0) return 0;
    std::string text = LNGetErrorMessage(status);
    // One byte is kept for the zero: with size 5, "No error" is cut to "No e" and 4 is returned.
    size_t n = std::min(text.size(), size_t(size - 1));
    // Never cut inside a UTF-8 sequence: back off continuation bytes.
    while (n > 0 && n < text.size() && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return LNINT(n);
}

namespace nsf {

LNSTATUS lnResult(LNSTATUS status) {
    // Success and every 0xD000xxxx warning pass through in both modes; the thrown object is the
    // plain LNSTATUS, not nsf::StatusError.
    if (status != LNNOERROR && !LNIsWarning(status) && throwAllErrors) throw status;
    return status;
}

}  // namespace nsf
