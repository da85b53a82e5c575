/*
 * Tests the NSF writer and reader on real files. A sample mailbox written by NsfWriter must read
 * back through NsfReader with its title, note IDs, items, collections and streamed attachment, and
 * reading must leave the file untouched. Missing, foreign, newer, truncated or damaged files must
 * fail with a StatusError carrying a specific status. A last test checks the chunked SQLite VFS
 * against the default one on an immutable database. writeSample is the shared builder, and each
 * test writes into its own scratch folder.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include "nsf_fixture.h"
#include "platform/notes/api/chunked_vfs.h"
#include "platform/notes/api/nsfreader.h"
#include "platform/notes/api/nsfwriter.h"

using namespace nsf;
using nsftest::readAll;
using nsftest::scratchDir;
using nsftest::writeAll;

namespace {

// A small mailbox: two notes, a body split over two same-named items, an attachment, a view.
struct Sample {
    // The IDs the writer returned for the two notes of the sample.
    NOTEID first = 0, second = 0;
    base::Bytes attachment;
};

NoteOptions withId(NOTEID id) {
    NoteOptions o;
    o.id = id;
    return o;
}

// Writes the sample mailbox and returns its note IDs and attachment bytes for comparison. By
// default the attachment is 3 MiB (3 << 20), so it is read back in more than one piece. Its bytes
// are computed from their index, so any shifted or lost piece changes the content.
Sample writeSample(const std::string& path, size_t attachmentSize = 3 << 20) {
    Sample s;
    s.attachment.resize(attachmentSize);
    for (size_t i = 0; i < s.attachment.size(); ++i) s.attachment[i] = uint8_t(i * 7 + (i >> 12));
    NsfWriter w(path);
    w.setTitle("Ann's mail \xE2\x82\xAC");
    base::Bytes big(10000, 0xAB);
    // Body is split into two items with the same name: one of 10000 bytes, which the reader leaves
    // to be fetched on demand, and one of 3 bytes, which it returns inline. The first note lets
    // the writer choose its ID; the second asks for 9000.
    s.first = w.addNote({textItem("Subject", "Hello"), {"Body", TYPE_COMPOSITE, 0, big},
                         {"Body", TYPE_COMPOSITE, 0, {1, 2, 3}},
                         attachFile(w, "report.pdf", s.attachment)});
    s.second = w.addNote({textListItem("SendTo", {"A", "B"})}, withId(9000));
    // Entries are stored in the order given, not by ID, and only ($Inbox) is a folder.
    w.addCollection("($Inbox)", true, {s.second, s.first});
    w.addCollection("($All)", false, {s.first});
    w.finish();
    return s;
}

}  // namespace

TEST(NsfFile, ReadsBackWhatTheWriterWrote) {
    std::string path = scratchDir("roundtrip") + "/mail.nsf";
    Sample s = writeSample(path);
    // noteIds come back in ascending order, while the folder keeps its own entry order.
    auto r = NsfReader::open(path);
    EXPECT_EQ("Ann's mail \xE2\x82\xAC", r->title());
    EXPECT_EQ(2102u, s.first);
    EXPECT_EQ((std::vector<NOTEID>{2102, 9000}), r->noteIds());

    auto views = r->collections();
    ASSERT_EQ(2u, views.size());
    EXPECT_EQ("($Inbox)", views[0].name);
    EXPECT_TRUE(views[0].folder);
    EXPECT_FALSE(views[1].folder);
    EXPECT_EQ((std::vector<NOTEID>{9000, 2102}), r->entries(views[0].id));

    auto items = r->items(s.first);
    ASSERT_EQ(4u, items.size());
    EXPECT_EQ("Body", items[1].name);
    EXPECT_EQ("Body", items[2].name);
    EXPECT_EQ(10000u, items[1].size);
    EXPECT_FALSE(items[1].value) << "large values are fetched on demand";
    EXPECT_EQ(base::Bytes(10000, 0xAB), r->itemValue(s.first, items[1].seq));
    EXPECT_EQ((base::Bytes{1, 2, 3}), *items[2].value);

    // The fourth item is the attachment's file object; its rrv locates the object whose size and
    // streamed content must match what was written.
    FileObject f = decodeFileObject(*items[3].value);
    EXPECT_EQ("report.pdf", f.lmbcsName);
    EXPECT_EQ(s.attachment.size(), f.fileSize);
    EXPECT_EQ(s.attachment.size(), r->objectSize(f.rrv));
    base::Bytes back;
    int pieces = 0;
    EXPECT_TRUE(r->readObject(f.rrv, [&](base::ByteView b) {
        back.insert(back.end(), b.begin(), b.end());
        ++pieces;
    }));
    EXPECT_EQ(s.attachment, back);
    EXPECT_GT(pieces, 1) << "objects stream in pieces";
    // An rrv with no object behind it makes readObject return false, and a note ID that was never
    // written yields no note.
    EXPECT_FALSE(r->readObject(f.rrv + 100, [](base::ByteView) {}));
    EXPECT_FALSE(r->note(4));
}

TEST(NsfFile, WriterRefusesDuplicateNoteIds) {
    std::string path = scratchDir("duplicate") + "/dup.nsf";
    NsfWriter w(path);
    w.addNote({}, withId(8));
    // Adding a second note with an ID already in use throws instead of replacing the first note.
    EXPECT_THROW(w.addNote({}, withId(8)), std::invalid_argument);
}

TEST(NsfFile, ReadingChangesNoByteAndWorksThroughOddPaths) {
    // '?', '#' and '%' would end or escape a file: URI if they were passed through unescaped.
    std::string path = scratchDir("readonly") + "/odd ?#%41 name.nsf";
    writeSample(path);
    base::Bytes before = readAll(path);
    struct stat st0;
    ASSERT_EQ(0, ::stat(path.c_str(), &st0));
    {
        // The inner scope destroys the reader before the file is checked again. After every value
        // and collection has been read, the bytes and the modification time (to the nanosecond)
        // must be unchanged, and no rollback journal may be left beside the file.
        auto r = NsfReader::open(path);
        for (NOTEID id : r->noteIds())
            for (auto& item : r->items(id)) r->itemValue(id, item.seq);
        for (auto& c : r->collections()) r->entries(c.id);
    }
    struct stat st1;
    ASSERT_EQ(0, ::stat(path.c_str(), &st1));
    EXPECT_EQ(before, readAll(path));
    EXPECT_EQ(st0.st_mtim.tv_sec, st1.st_mtim.tv_sec);
    EXPECT_EQ(st0.st_mtim.tv_nsec, st1.st_mtim.tv_nsec);
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

TEST(NsfFile, BadFilesGetTheirOwnStatus) {
    std::string dir = scratchDir("bad");
    std::string good = dir + "/good.nsf";
    writeSample(good);
    base::Bytes bytes = readAll(good);

    // A valid SQLite database written by other code must be refused as not a database, not as
    // corrupt.
    auto otherApp = dir + "/other.sqlite";
    {
        sqlite3* db;
        sqlite3_open(otherApp.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    base::Bytes newer = bytes;
    // SQLite stores user_version as a big-endian 32-bit value at offset 60, so byte 63 is its low
    // byte. Setting it to 2 must make the reader report a newer database.
    newer[63] = 2;  // user_version

    struct Case { const char* what; std::string path; base::Bytes content; LNSTATUS status; };
    base::Bytes none;
    // Cases without content use paths that already exist or must not exist. "through a file"
    // treats the good file as a folder, and that is reported as not found.
    for (const Case& c : std::initializer_list<Case>{
             {"missing", dir + "/missing.nsf", none, LNERR_FILE_NOT_FOUND},
             {"through a file", good + "/x.nsf", none, LNERR_FILE_NOT_FOUND},
             {"folder", dir, none, LNERR_FILE_IS_FOLDER},
             {"empty", dir + "/empty.nsf", base::Bytes{}, LNERR_NOT_A_DATABASE},
             {"text", dir + "/text.nsf", base::Bytes(200, 'x'), LNERR_NOT_A_DATABASE},
             {"other SQLite file", otherApp, none, LNERR_NOT_A_DATABASE},
             {"newer layout", dir + "/newer.nsf", newer, LNERR_NEWER_DATABASE},
             {"truncated", dir + "/cut.nsf",
              base::Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2), LNERR_CORRUPT_DATABASE},
         }) {
        SCOPED_TRACE(c.what);
        // Only the empty case writes zero bytes; other cases without content leave the path as it
        // is.
        if (!c.content.empty() || std::string(c.what) == "empty") writeAll(c.path, c.content);
        try {
            NsfReader::open(c.path);
            ADD_FAILURE() << "opened";
        } catch (const StatusError& e) {
            EXPECT_EQ(c.status, e.status);
        }
    }
}

TEST(NsfFile, DamagedPagesFailAsCorruptNeverCrash) {
    std::string dir = scratchDir("damaged");
    std::string good = dir + "/good.nsf";
    writeSample(good, 50000);
    base::Bytes bytes = readAll(good);
    // The page size is the big-endian 16-bit value at offset 16 of the SQLite header. The
    // 50000-byte attachment keeps the file to a modest number of pages.
    const size_t pageSize = size_t(bytes[16]) << 8 | bytes[17];
    // Scribble over each page in turn, past the first (the header and schema).
    for (size_t page = 1; page * pageSize < bytes.size(); ++page) {
        SCOPED_TRACE(page);
        base::Bytes damaged = bytes;
        // Fills one whole page with a pattern that differs from page to page.
        for (size_t i = 0; i < pageSize; ++i)
            damaged[page * pageSize + i] = uint8_t(i * 131 + page);
        std::string path = dir + "/damaged.nsf";
        writeAll(path, damaged);
        // Every read path runs on the damaged file. Reads may succeed when the damaged page goes
        // unused, but any failure must be a StatusError with the corrupt status; another exception
        // type or a crash fails the test.
        try {
            auto r = NsfReader::open(path);
            r->title();
            for (NOTEID id : r->noteIds())
                for (auto& item : r->items(id)) r->itemValue(id, item.seq);
            for (auto& c : r->collections()) r->entries(c.id);
            r->readObject(1, [](base::ByteView) {});
        } catch (const StatusError& e) {
            EXPECT_EQ(LNERR_CORRUPT_DATABASE, e.status);
        }
    }
}

// The chunked reading VFS gives an immutable database's pages exactly as the default one does:
// rows whose values span pages and 16 KB chunks, a file that ends inside a chunk, read in an
// order that jumps back and forth across the file.
TEST(NsfFile, ChunkedReadsGiveWhatTheDefaultReadsGive) {
    const std::string path = scratchDir("chunked") + "/rows.db";
    // Removes any earlier file, so the inserts with IDs starting at 0 go into an empty database.
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    ASSERT_EQ(SQLITE_OK,
              sqlite3_exec(db, "BEGIN; CREATE TABLE t (id INTEGER PRIMARY KEY, v BLOB)", nullptr,
                           nullptr, nullptr));
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr);
    // Value sizes are id * 397 % 20000 + 1, from 1 to 20000 bytes: id 1 gives 398 and id 100 gives
    // 19701. Many rows therefore overflow a page, and some cross a 16 KB chunk.
    for (int id = 0; id < 300; ++id) {
        std::vector<uint8_t> v(size_t(id * 397 % 20000 + 1));
        for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 13 + id);
        sqlite3_bind_int(insert, 1, id);
        sqlite3_bind_blob(insert, 2, v.data(), int(v.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(SQLITE_DONE, sqlite3_step(insert));
        sqlite3_reset(insert);
    }
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    // One more row until the file ends inside a chunk.
    auto fileSize = [&] {
        struct stat st {};
        EXPECT_EQ(0, ::stat(path.c_str(), &st));
        return st.st_size;
    };
    // Autocommit inserts of 5000-byte rows grow the file until its size is no longer a multiple of
    // 16384, so the file ends inside a chunk.
    for (int id = 300; fileSize() % (16 * 1024) == 0; ++id) {
        std::vector<uint8_t> v(5000, uint8_t(id));
        sqlite3_bind_int(insert, 1, id);
        sqlite3_bind_blob(insert, 2, v.data(), int(v.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(SQLITE_DONE, sqlite3_step(insert));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);

    auto contents = [&](const char* vfs) {
        sqlite3* d = nullptr;
        // The immutable parameter opens the file read-only with no locking or change checks, which
        // is how the chunked VFS is used here; a null VFS name selects SQLite's default.
        EXPECT_EQ(SQLITE_OK, sqlite3_open_v2(("file:" + path + "?mode=ro&immutable=1").c_str(), &d,
                                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, vfs));
        std::vector<std::string> out;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(d, "PRAGMA integrity_check", -1, &s, nullptr);
        EXPECT_EQ(SQLITE_ROW, sqlite3_step(s));
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        sqlite3_prepare_v2(d, "SELECT v FROM t WHERE id = ?", -1, &s, nullptr);
        for (int k = 0; k < 300; ++k) {
            // Because 151 and 300 share no factor, k from 0 to 299 visits every id exactly once,
            // jumping between the two halves of the table: 0, 151, 2, 153 and so on.
            sqlite3_bind_int(s, 1, (k * 151) % 300);  // all over the file
            EXPECT_EQ(SQLITE_ROW, sqlite3_step(s));
            out.emplace_back(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                             size_t(sqlite3_column_bytes(s, 0)));
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_close(d);
        return out;
    };
    std::vector<std::string> chunked = contents(chunkedReadVfs());
    EXPECT_EQ("ok", chunked.at(0));
    // The integrity check result and all 300 values must be identical through both VFSes.
    EXPECT_EQ(contents(nullptr), chunked);
}
