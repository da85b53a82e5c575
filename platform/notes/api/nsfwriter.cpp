/*
 * Builds a new NSF file in one pass. The constructor deletes any earlier file and journal, creates
 * the schema and opens one transaction that every later insert runs in. setTitle, addNote,
 * addObject and addCollection then add rows through prepared statements, and finish commits and
 * closes. A writer destroyed before finish removes its file, so only a finished file stays on
 * disk. The free functions build ItemRecords in Notes' encodings, turning UTF-8 text into LMBCS,
 * and attachFile first stores the data as an object and then returns the $FILE item that refers to
 * it.
 */
#include "platform/notes/api/nsfwriter.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "platform/base/text.h"
#include "platform/notes/lmbcs/lmbcs.h"

namespace nsf {
namespace {

// Rollback-journal mode (not WAL): a finished file is complete on its own and can be read from
// read-only media. No syncs while building: an unfinished file is removed anyway, and the
// writer's output can always be made again. The layout is documented in docs/nsf-format.md.
constexpr const char* SCHEMA = R"sql(
PRAGMA journal_mode = DELETE;
PRAGMA synchronous = OFF;
PRAGMA application_id = 1330533190;
PRAGMA user_version = 1;
CREATE TABLE database_info (
    key   TEXT PRIMARY KEY,
    value TEXT NOT NULL
) WITHOUT ROWID;
CREATE TABLE notes (
    note_id    INTEGER PRIMARY KEY,
    unid       BLOB NOT NULL,
    note_class INTEGER NOT NULL,
    created    BLOB NOT NULL,
    modified   BLOB NOT NULL
);
CREATE TABLE items (
    note_id INTEGER NOT NULL,
    seq     INTEGER NOT NULL,
    name    TEXT NOT NULL,
    type    INTEGER NOT NULL,
    flags   INTEGER NOT NULL,
    value   BLOB NOT NULL,
    PRIMARY KEY (note_id, seq)
) WITHOUT ROWID;
CREATE TABLE collections (
    collection_id INTEGER PRIMARY KEY,
    name          TEXT NOT NULL,
    is_folder     INTEGER NOT NULL
);
CREATE TABLE entries (
    collection_id INTEGER NOT NULL,
    pos           INTEGER NOT NULL,
    note_id       INTEGER NOT NULL,
    PRIMARY KEY (collection_id, pos)
) WITHOUT ROWID;
CREATE TABLE objects (
    object_id INTEGER PRIMARY KEY,
    data      BLOB NOT NULL
);
)sql";

static_assert(NSF_APPLICATION_ID == 1330533190);
static_assert(NSF_FORMAT_VERSION == 1);

constexpr NOTEID FIRST_NOTE_ID = 2102;  // 0x836, where a new Notes mail file's documents start

std::string toLmbcs(std::string_view utf8) {
    auto lmbcs = utf8ToLmbcs(utf8);
    if (!lmbcs) throw std::invalid_argument("text is not valid UTF-8");
    return *lmbcs;
}

// Folds in each byte by xor and then multiply, wrapping modulo 2^64; an empty string yields the
// start value unchanged.
uint64_t fnv1a(std::string_view s) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
    return h;
}

TIMEDATE now() {
    using namespace std::chrono;
    // A count of hundredths of a second since the system clock's epoch, which is what is passed to
    // timeDateFromInstant.
    auto cs = duration_cast<duration<int64_t, std::centi>>(system_clock::now().time_since_epoch());
    return timeDateFromInstant(cs.count());
}

}  // namespace

// Derived, not random: bytes 0–7 are the title's hash, 8–11 the note ID and 12–15 the ID times a
// constant modulo 2^32, all little-endian. The same title and ID therefore give the same UNID on
// every run.
UNID defaultUnid(std::string_view title, NOTEID id) {
    UNID unid{};
    base::putLe64(unid.data(), fnv1a(title));
    base::putLe32(unid.data() + 8, id);
    base::putLe32(unid.data() + 12, id * 2654435761u);
    return unid;
}

std::string unidText(const UNID& unid) {
    // Innards are little-endian DWORDs; Notes prints File.Innards[1], File.Innards[0],
    // Note.Innards[1], Note.Innards[0].
    char out[33];
    // With bytes 0–3, 4–7, 8–11 and 12–15 read as DWORDs A, B, C and D, the text is B A D C in 8
    // hex digits each. Size 9 leaves snprintf room for its terminating zero, which the next write
    // overwrites; the last one lands in out[32].
    const int order[4] = {1, 0, 3, 2};
    for (int i = 0; i < 4; ++i)
        std::snprintf(out + 8 * i, 9, "%08X", unsigned(base::le32(unid.data() + 4 * order[i])));
    return std::string(out, 32);
}

NsfWriter::NsfWriter(const std::string& path) : path_(path) {
    // Clears a leftover database and rollback journal at this path, so SQLite neither opens the
    // old file nor replays a stale journal into the new one.
    std::remove(path.c_str());
    std::remove((path + "-journal").c_str());
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        fail("cannot create");
    try {
        exec(db_, SCHEMA);
        // Open until finish; every insert belongs to this one transaction, so no insert commits on
        // its own.
        exec(db_, "BEGIN");
        insertNote_ = Statement(db_, "INSERT INTO notes VALUES (?, ?, ?, ?, ?)");
        insertItem_ = Statement(db_, "INSERT INTO items VALUES (?, ?, ?, ?, ?, ?)");
        insertObject_ = Statement(db_, "INSERT INTO objects (data) VALUES (?)");
        insertCollection_ =
            Statement(db_, "INSERT INTO collections (name, is_folder) VALUES (?, ?)");
        insertEntry_ = Statement(db_, "INSERT INTO entries VALUES (?, ?, ?)");
    } catch (const SqliteError& e) {
        fail(e.message.c_str());
    }
}

// The statements are emptied before the close, since sqlite3_close refuses a connection that still
// has statements open. An unfinished writer closes with its transaction uncommitted and then
// deletes the file.
NsfWriter::~NsfWriter() {
    insertNote_ = {};
    insertItem_ = {};
    insertObject_ = {};
    insertCollection_ = {};
    insertEntry_ = {};
    if (db_) sqlite3_close(db_);
    if (!finished_) std::remove(path_.c_str());
}

void NsfWriter::fail(const char* what) {
    std::string message = path_ + ": " + what;
    if (db_) message += std::string(" (") + sqlite3_errmsg(db_) + ")";
    throw std::runtime_error(message);
}

void NsfWriter::setTitle(std::string_view utf8) {
    if (!base::isValidUtf8(utf8)) throw std::invalid_argument("title is not valid UTF-8");
    try {
        // INSERT OR REPLACE lets a second call replace the title instead of failing on the key.
        // title_ changes only after the row is written, and it feeds the default UNIDs of notes
        // added afterwards.
        Statement s(db_, "INSERT OR REPLACE INTO database_info VALUES ('title', ?)");
        s.bind(1, utf8).run();
        title_ = utf8;
    } catch (const SqliteError& e) {
        fail(e.message.c_str());
    }
}

NOTEID NsfWriter::addNote(const std::vector<ItemRecord>& items, const NoteOptions& o) {
    // An o.id of zero means automatic: 2102 first, then 4 past the highest ID so far. After an
    // explicit 5000, for example, the next automatic ID is 5004.
    NOTEID id = o.id ? o.id : (lastId_ ? lastId_ + 4 : FIRST_NOTE_ID);
    UNID unid = o.unid.value_or(defaultUnid(title_, id));
    TIMEDATE created = o.created.value_or(now());
    TIMEDATE modified = o.modified.value_or(created);
    try {
        insertNote_.reset()
            .bind(1, int64_t(id))
            .bindBlob(2, unid)
            .bind(3, int64_t(o.noteClass))
            .bindBlob(4, encodeTimeDate(created))
            .bindBlob(5, encodeTimeDate(modified))
            .run();
        int seq = 0;
        for (const ItemRecord& item : items) {
            if (!base::isValidUtf8(item.name) || item.name.empty())
                throw std::invalid_argument("item name is empty or not valid UTF-8");
            insertItem_.reset()
                .bind(1, int64_t(id))
                .bind(2, int64_t(seq++))
                .bind(3, item.name)
                .bind(4, int64_t(item.type))
                .bind(5, int64_t(item.flags))
                .bindBlob(6, item.value)
                .run();
        }
    } catch (const SqliteError& e) {
        // note_id is the notes table's primary key, so a reused ID fails on the note row's insert.
        if (e.code == SQLITE_CONSTRAINT)
            throw std::invalid_argument("note ID " + std::to_string(id) + " is used twice");
        fail(e.message.c_str());
    }
    // Only a note that was fully inserted moves lastId_.
    lastId_ = std::max(lastId_, id);
    return id;
}

uint32_t NsfWriter::addObject(base::ByteView data) {
    try {
        insertObject_.reset().bindBlob(1, data).run();
    } catch (const SqliteError& e) {
        fail(e.message.c_str());
    }
    // The row's rowid serves as the object's RRV, the key that NsfReader::objectSize and
    // readObject look up.
    return uint32_t(sqlite3_last_insert_rowid(db_));
}

void NsfWriter::addCollection(std::string_view name, bool folder,
                              const std::vector<NOTEID>& entries) {
    if (!base::isValidUtf8(name)) throw std::invalid_argument("view name is not valid UTF-8");
    try {
        // SQLite assigns collection_id. pos counts 0, 1, 2, … so that the entries keep the order
        // of `entries`.
        insertCollection_.reset().bind(1, name).bind(2, int64_t(folder)).run();
        int64_t collection = sqlite3_last_insert_rowid(db_);
        int64_t pos = 0;
        for (NOTEID id : entries)
            insertEntry_.reset().bind(1, collection).bind(2, pos++).bind(3, int64_t(id)).run();
    } catch (const SqliteError& e) {
        fail(e.message.c_str());
    }
}

void NsfWriter::finish() {
    try {
        // If COMMIT fails, finished_ stays false and the destructor removes the file.
        exec(db_, "COMMIT");
    } catch (const SqliteError& e) {
        fail(e.message.c_str());
    }
    insertNote_ = {};
    insertItem_ = {};
    insertObject_ = {};
    insertCollection_ = {};
    insertEntry_ = {};
    if (sqlite3_close(db_) != SQLITE_OK) fail("cannot close");
    // Cleared so that the destructor does not close the connection a second time.
    db_ = nullptr;
    finished_ = true;
}

ItemRecord textItem(std::string name, std::string_view utf8, uint16_t flags) {
    return lmbcsTextItem(std::move(name), toLmbcs(utf8), flags);
}

ItemRecord lmbcsTextItem(std::string name, std::string_view lmbcs, uint16_t flags) {
    auto b = base::asBytes(lmbcs);
    return {std::move(name), TYPE_TEXT, flags, base::Bytes(b.begin(), b.end())};
}

ItemRecord textListItem(std::string name, const std::vector<std::string>& utf8, uint16_t flags) {
    std::vector<std::string> values;
    for (const std::string& v : utf8) values.push_back(toLmbcs(v));
    return {std::move(name), TYPE_TEXT_LIST, flags, encodeTextList(values)};
}

ItemRecord numberItem(std::string name, double value, uint16_t flags) {
    return {std::move(name), TYPE_NUMBER, flags, encodeNumber(value)};
}

ItemRecord numbersItem(std::string name, const std::vector<double>& values, uint16_t flags) {
    return {std::move(name), TYPE_NUMBER_RANGE, flags, encodeNumberRange({values, {}})};
}

ItemRecord timeItem(std::string name, const TIMEDATE& value, uint16_t flags) {
    return {std::move(name), TYPE_TIME, flags, encodeTime(value)};
}

ItemRecord timesItem(std::string name, const std::vector<TIMEDATE>& values, uint16_t flags) {
    return {std::move(name), TYPE_TIME_RANGE, flags, encodeTimeRange({values, {}})};
}

ItemRecord attachFile(NsfWriter& writer, std::string_view fileName, base::ByteView data,
                      const TIMEDATE& created, const TIMEDATE& modified) {
    // fileSize is a DWORD, so larger data is refused before any object row is written.
    if (data.size() > 0xFFFFFFFFu) throw std::length_error("attachment larger than 4 GB");
    FileObject f;
    // The object is stored now, even if the returned item is never added to a note.
    f.rrv = writer.addObject(data);
    f.lmbcsName = toLmbcs(fileName);
    f.fileSize = uint32_t(data.size());
    f.created = created;
    f.modified = modified;
    return {"$FILE", TYPE_OBJECT, ITEM_SUMMARY, encodeFileObject(f)};
}

}  // namespace nsf
