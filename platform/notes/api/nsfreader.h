#pragma once
// Reads an NSF file without ever writing to it: the file is opened through SQLite's read-only,
// immutable URI mode, so no journal, lock or other byte of the file is touched and files on
// read-only media read as well. Failures throw StatusError with a Notes status:
// LNERR_FILE_NOT_FOUND, LNERR_FILE_IS_FOLDER, LNERR_FILE_UNREADABLE, LNERR_NOT_A_DATABASE,
// LNERR_NEWER_DATABASE on open; LNERR_CORRUPT_DATABASE whenever the file turns out damaged.
// One reader may be shared between threads; its calls are serialised.
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/notes/api/lnstatus.h"
#include "platform/notes/api/nsffile.h"
#include "platform/notes/api/sqlite.h"

namespace nsf {

struct CollectionInfo {
    int64_t id = 0;
    std::string name;  // UTF-8
    bool folder = false;
};

// An item of a note as the reader lists it: the value comes along when it is small; large
// values (rich-text segments, big lists) are fetched with itemValue when they are needed.
struct ItemHeader {
    int seq = 0;
    std::string name;
    uint16_t type = 0;
    uint16_t flags = 0;
    uint32_t size = 0;
    // The value when it is small enough to come along with the items (else null: fetch it with
    // itemValue). Shared, so that every item object made from it uses the one copy.
    std::shared_ptr<const base::Bytes> value;
};

class NsfReader {
public:
    static std::shared_ptr<NsfReader> open(const std::string& path);
    ~NsfReader();
    NsfReader(const NsfReader&) = delete;
    NsfReader& operator=(const NsfReader&) = delete;

    const std::string& path() const { return path_; }
    std::string title();
    std::vector<CollectionInfo> collections();
    std::vector<NOTEID> entries(int64_t collectionId);
    std::vector<NOTEID> noteIds();
    std::optional<NoteInfo> note(NOTEID id);
    std::vector<ItemHeader> items(NOTEID id);
    base::Bytes itemValue(NOTEID id, int seq);
    std::optional<uint64_t> objectSize(uint32_t rrv);
    // Streams an object's bytes to `sink` in pieces; false when there is no such object.
    bool readObject(uint32_t rrv, const std::function<void(base::ByteView)>& sink);

    // Values up to this size come with items().
    static constexpr uint32_t INLINE_VALUE_LIMIT = 1024;

private:
    explicit NsfReader(std::string path) : path_(std::move(path)) {}
    template <class F>
    auto guarded(F&& f) -> decltype(f());

    std::string path_;
    sqlite3* db_ = nullptr;
    std::mutex mutex_;
    Statement title_, collections_, entries_, noteIds_, note_, items_, itemValue_, objectSize_;
};

}  // namespace nsf
