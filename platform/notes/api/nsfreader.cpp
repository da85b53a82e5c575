#include "platform/notes/api/nsfreader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/notes/api/chunked_vfs.h"

namespace nsf {
namespace {

[[noreturn]] void fail(LNSTATUS status) {
    throw StatusError{status};
}

// SQLite's file header (https://sqlite.org/fileformat.html, 1.3): magic, page size at 16
// (big-endian, 1 = 65536), page count at 28, user version at 60, application ID at 68.
struct Header {
    uint32_t pageSize, pageCount, userVersion, applicationId;
};
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// Checks what can be checked before SQLite sees the file, so that a missing file, a folder or
// a file of another kind gets its own status rather than SQLite's generic error.
Header checkFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        fail(errno == ENOENT || errno == ENOTDIR ? LNERR_FILE_NOT_FOUND : LNERR_FILE_UNREADABLE);
    if (S_ISDIR(st.st_mode)) fail(LNERR_FILE_IS_FOLDER);
    if (!S_ISREG(st.st_mode)) fail(LNERR_NOT_A_DATABASE);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(LNERR_FILE_UNREADABLE);
    uint8_t h[100];
    ssize_t n = ::pread(fd, h, sizeof h, 0);
    ::close(fd);
    if (n < 0) fail(LNERR_FILE_UNREADABLE);
    static const char magic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
    if (n < 100 || std::memcmp(h, magic, 16) != 0) fail(LNERR_NOT_A_DATABASE);
    Header header{uint32_t(h[16] << 8 | h[17]), be32(h + 28), be32(h + 60), be32(h + 68)};
    if (header.pageSize == 1) header.pageSize = 65536;
    if (header.applicationId != NSF_APPLICATION_ID) fail(LNERR_NOT_A_DATABASE);
    if (header.userVersion > uint32_t(NSF_FORMAT_VERSION)) fail(LNERR_NEWER_DATABASE);
    // A truncated file is caught here rather than on some later read.
    if (uint64_t(header.pageSize) * header.pageCount > uint64_t(st.st_size))
        fail(LNERR_CORRUPT_DATABASE);
    return header;
}

// file: URI of a local path; characters with a meaning in URIs are escaped.
std::string fileUri(const std::string& path) {
    std::string uri = "file:";
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7F) {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        } else {
            uri += char(c);
        }
    }
    return uri + "?mode=ro&immutable=1";
}

}  // namespace

template <class F>
auto NsfReader::guarded(F&& f) -> decltype(f()) {
    std::lock_guard lock(mutex_);
    try {
        return f();
    } catch (const SqliteError&) {
        // Anything SQLite refuses in a file that passed the open checks is damage.
        fail(LNERR_CORRUPT_DATABASE);
    }
}

std::shared_ptr<NsfReader> NsfReader::open(const std::string& path) {
    checkFile(path);
    std::shared_ptr<NsfReader> r(new NsfReader(path));
    int rc = sqlite3_open_v2(fileUri(path).c_str(), &r->db_,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                             chunkedReadVfs());
    if (rc != SQLITE_OK) fail(LNERR_CORRUPT_DATABASE);
    r->guarded([&] {
        r->title_ = Statement(r->db_, "SELECT value FROM database_info WHERE key = 'title'");
        r->collections_ = Statement(
            r->db_,
            "SELECT collection_id, name, is_folder FROM collections ORDER BY collection_id");
        r->entries_ =
            Statement(r->db_, "SELECT note_id FROM entries WHERE collection_id = ? ORDER BY pos");
        r->noteIds_ = Statement(r->db_, "SELECT note_id FROM notes ORDER BY note_id");
        r->note_ = Statement(
            r->db_, "SELECT unid, note_class, created, modified FROM notes WHERE note_id = ?");
        // length() of a blob comes from the record header; values above the limit are not
        // loaded from their overflow pages.
        r->items_ = Statement(r->db_,
                              "SELECT seq, name, type, flags, length(value), "
                              "CASE WHEN length(value) <= ? THEN value END "
                              "FROM items WHERE note_id = ? ORDER BY seq");
        r->itemValue_ = Statement(r->db_, "SELECT value FROM items WHERE note_id = ? AND seq = ?");
        r->objectSize_ = Statement(r->db_, "SELECT length(data) FROM objects WHERE object_id = ?");
        // One read transaction for the reader's life: the file is immutable, so nothing is
        // held up by it, and the many small queries of a conversion no longer each start and
        // end a transaction of their own and load their pages afresh.
        exec(r->db_, "BEGIN");
        return 0;
    });
    return r;
}

NsfReader::~NsfReader() {
    title_ = {};
    collections_ = {};
    entries_ = {};
    noteIds_ = {};
    note_ = {};
    items_ = {};
    itemValue_ = {};
    objectSize_ = {};
    sqlite3_close(db_);
}

std::string NsfReader::title() {
    return guarded([&] {
        std::string t;
        if (title_.reset().step()) t = title_.text(0);
        title_.reset();
        return t;
    });
}

std::vector<CollectionInfo> NsfReader::collections() {
    return guarded([&] {
        std::vector<CollectionInfo> out;
        collections_.reset();
        while (collections_.step())
            out.push_back({collections_.integer(0), std::string(collections_.text(1)),
                           collections_.integer(2) != 0});
        return out;
    });
}

std::vector<NOTEID> NsfReader::entries(int64_t collectionId) {
    return guarded([&] {
        std::vector<NOTEID> out;
        entries_.reset().bind(1, collectionId);
        while (entries_.step()) out.push_back(NOTEID(entries_.integer(0)));
        return out;
    });
}

std::vector<NOTEID> NsfReader::noteIds() {
    return guarded([&] {
        std::vector<NOTEID> out;
        noteIds_.reset();
        while (noteIds_.step()) out.push_back(NOTEID(noteIds_.integer(0)));
        return out;
    });
}

std::optional<NoteInfo> NsfReader::note(NOTEID id) {
    return guarded([&]() -> std::optional<NoteInfo> {
        note_.reset().bind(1, int64_t(id));
        if (!note_.step()) return std::nullopt;
        NoteInfo info;
        info.id = id;
        base::ByteView unid = note_.blob(0), created = note_.blob(2), modified = note_.blob(3);
        if (unid.size() != 16 || created.size() != 8 || modified.size() != 8)
            fail(LNERR_CORRUPT_DATABASE);
        std::copy(unid.begin(), unid.end(), info.unid.begin());
        info.noteClass = uint16_t(note_.integer(1));
        base::ByteReader c(created), m(modified);
        info.created = readTimeDate(c);
        info.modified = readTimeDate(m);
        note_.reset();
        return info;
    });
}

std::vector<ItemHeader> NsfReader::items(NOTEID id) {
    return guarded([&] {
        std::vector<ItemHeader> out;
        out.reserve(16);  // a mail's items, most often, without growing on the way
        items_.reset().bind(1, int64_t(INLINE_VALUE_LIMIT)).bind(2, int64_t(id));
        while (items_.step()) {
            ItemHeader h;
            h.seq = int(items_.integer(0));
            h.name = items_.text(1);
            int64_t type = items_.integer(2), flags = items_.integer(3), size = items_.integer(4);
            if (type < 0 || type > 0xFFFF || flags < 0 || flags > 0xFFFF || size < 0 ||
                size > 0xFFFFFFFF)
                fail(LNERR_CORRUPT_DATABASE);
            h.type = uint16_t(type);
            h.flags = uint16_t(flags);
            h.size = uint32_t(size);
            if (!items_.isNull(5)) {
                base::ByteView v = items_.blob(5);
                h.value = std::make_shared<const base::Bytes>(v.begin(), v.end());
            }
            out.push_back(std::move(h));
        }
        return out;
    });
}

base::Bytes NsfReader::itemValue(NOTEID id, int seq) {
    return guarded([&] {
        itemValue_.reset().bind(1, int64_t(id)).bind(2, int64_t(seq));
        if (!itemValue_.step()) fail(LNERR_CORRUPT_DATABASE);
        base::ByteView v = itemValue_.blob(0);
        base::Bytes out(v.begin(), v.end());
        itemValue_.reset();
        return out;
    });
}

std::optional<uint64_t> NsfReader::objectSize(uint32_t rrv) {
    return guarded([&]() -> std::optional<uint64_t> {
        objectSize_.reset().bind(1, int64_t(rrv));
        if (!objectSize_.step()) return std::nullopt;
        uint64_t size = uint64_t(objectSize_.integer(0));
        objectSize_.reset();
        return size;
    });
}

bool NsfReader::readObject(uint32_t rrv, const std::function<void(base::ByteView)>& sink) {
    std::lock_guard lock(mutex_);
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db_, "main", "objects", "data", rrv, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        int code = sqlite3_errcode(db_);
        if (code == SQLITE_ERROR) return false;  // no such row
        fail(LNERR_CORRUPT_DATABASE);
    }
    int size = sqlite3_blob_bytes(blob);
    // Left uninitialised: every byte the sink sees was read into it first, and filling up to a
    // megabyte with zeros for each object cost as much as the read.
    const int capacity = std::min(size, 1 << 20);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t(std::max(capacity, 1))]);
    for (int offset = 0; offset < size;) {
        int n = std::min(size - offset, capacity);
        if (sqlite3_blob_read(blob, buffer.get(), n, offset) != SQLITE_OK) {
            sqlite3_blob_close(blob);
            fail(LNERR_CORRUPT_DATABASE);
        }
        try {
            sink(base::ByteView(buffer.get(), size_t(n)));
        } catch (...) {
            sqlite3_blob_close(blob);
            throw;
        }
        offset += n;
    }
    sqlite3_blob_close(blob);
    return true;
}

}  // namespace nsf
