#pragma once
// Builds an NSF file: nsfgen and the tests make their databases with it. All writes go into one
// transaction that finish() commits; a writer destroyed before finish() leaves no usable file.
#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notes/api/itemvalue.h"
#include "platform/notes/api/nsffile.h"
#include "platform/notes/api/sqlite.h"

namespace nsf {

struct NoteOptions {
    NOTEID id = 0;  // 0 = the next free ID after the highest so far (a multiple of 4 apart)
    std::optional<UNID> unid;  // default: defaultUnid(title set so far, id)
    uint16_t noteClass = NOTE_CLASS_DOCUMENT;
    std::optional<TIMEDATE> created;   // default: now
    std::optional<TIMEDATE> modified;  // default: created
};

class NsfWriter {
public:
    // Creates the file, replacing one that is there. Throws std::runtime_error.
    explicit NsfWriter(const std::string& path);
    ~NsfWriter();
    NsfWriter(const NsfWriter&) = delete;
    NsfWriter& operator=(const NsfWriter&) = delete;

    void setTitle(std::string_view utf8);
    // Adds a note with its items in order; returns its note ID. A duplicate ID throws.
    NOTEID addNote(const std::vector<ItemRecord>& items, const NoteOptions& options = {});
    // Stores an object (attachment bytes); returns its RRV for a FILEOBJECT.
    uint32_t addObject(base::ByteView data);
    // Adds a view or folder; collections keep the order in which they are added.
    void addCollection(std::string_view name, bool folder, const std::vector<NOTEID>& entries);
    // Commits and closes the file.
    void finish();

private:
    void fail(const char* what);

    std::string path_;
    std::string title_;
    sqlite3* db_ = nullptr;
    Statement insertNote_, insertItem_, insertObject_, insertCollection_, insertEntry_;
    NOTEID lastId_ = 0;
    bool finished_ = false;
};

// The UNID a note gets when none is given: made from the database title and the note ID, so
// that the same description always gives the same file.
UNID defaultUnid(std::string_view title, NOTEID id);

// Item makers. Text is UTF-8 and is stored as LMBCS; names are item names.
ItemRecord textItem(std::string name, std::string_view utf8, uint16_t flags = ITEM_SUMMARY);
ItemRecord textListItem(std::string name, const std::vector<std::string>& utf8,
                        uint16_t flags = ITEM_SUMMARY);
// Text stored as exactly these LMBCS bytes, translatable or not.
ItemRecord lmbcsTextItem(std::string name, std::string_view lmbcs, uint16_t flags = ITEM_SUMMARY);
ItemRecord numberItem(std::string name, double value, uint16_t flags = ITEM_SUMMARY);
ItemRecord numbersItem(std::string name, const std::vector<double>& values,
                       uint16_t flags = ITEM_SUMMARY);
ItemRecord timeItem(std::string name, const TIMEDATE& value, uint16_t flags = ITEM_SUMMARY);
ItemRecord timesItem(std::string name, const std::vector<TIMEDATE>& values,
                     uint16_t flags = ITEM_SUMMARY);
// Stores the bytes as an object of the writer and returns the "$FILE" item that names it.
ItemRecord attachFile(NsfWriter& writer, std::string_view fileName, base::ByteView data,
                      const TIMEDATE& created = {}, const TIMEDATE& modified = {});

}  // namespace nsf
