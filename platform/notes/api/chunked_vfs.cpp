/*
 * Provides a SQLite VFS that reads immutable, read-only main database files through a cache of 16
 * KB chunks for each file. chunkedReadVfs registers a copy of the default VFS whose xOpen is
 * chunkedOpen. For such a file, chunkedOpen opens the default VFS's file in the bytes behind a
 * ChunkedFile, reads the file size once and installs kChunkedMethods. chunkedRead serves reads
 * through chunkAt, which fills the least recently used slot from the real file; the other methods
 * pass straight through to the real file.
 */
#include "platform/notes/api/chunked_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace nsf {

namespace {

constexpr sqlite3_int64 kChunk = 16 * 1024;
constexpr size_t kChunks = 128;  // 2 MB a file

// The last chunks read, the least recently used one replaced first.
struct ChunkCache {
    // index -1 marks an empty slot, used holds the clock value of the last hit or fill, and bytes
    // is allocated at the slot's first fill.
    struct Slot {
        sqlite3_int64 index = -1;
        uint64_t used = 0;
        std::unique_ptr<unsigned char[]> bytes;
    };
    std::vector<Slot> slots;
    uint64_t clock = 0;
    // Read once at open; the file is immutable, so it stays right while the file is open.
    sqlite3_int64 fileSize = 0;
};

// Our file: the cache, then the default VFS's file for the same path in the bytes after it.
struct ChunkedFile {
    sqlite3_file base;
    ChunkCache* cache;
    // szOsFile gives each file sizeof(ChunkedFile) plus the default VFS's own size, so the default
    // file's storage starts just past this struct.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_vfs* defaultVfs() {
    static sqlite3_vfs* v = sqlite3_vfs_find(nullptr);
    return v;
}

sqlite3_file* realOf(sqlite3_file* f) {
    return reinterpret_cast<ChunkedFile*>(f)->real();
}

int chunkedClose(sqlite3_file* f) {
    auto* file = reinterpret_cast<ChunkedFile*>(f);
    delete file->cache;
    file->cache = nullptr;
    return file->real()->pMethods->xClose(file->real());
}

// The chunk at `index`, read from the file when it is not cached; null after a read error.
const unsigned char* chunkAt(ChunkedFile* file, sqlite3_int64 index, int& rc) {
    ChunkCache& c = *file->cache;
    // A hit refreshes the slot's stamp; otherwise victim ends at the first slot with the lowest
    // stamp, so empty slots (stamp 0) fill before any chunk is evicted.
    ChunkCache::Slot* victim = &c.slots[0];
    for (ChunkCache::Slot& s : c.slots) {
        if (s.index == index) {
            s.used = ++c.clock;
            return s.bytes.get();
        }
        if (s.used < victim->used) victim = &s;
    }
    if (!victim->bytes) victim->bytes = std::make_unique<unsigned char[]>(size_t(kChunk));
    const sqlite3_int64 start = index * kChunk;
    // The last chunk is shorter: in a 40000-byte file chunk 2 starts at 32768 and reads 7232
    // bytes, and chunkedRead never copies past the file size.
    const int n = int(std::min(kChunk, c.fileSize - start));
    sqlite3_file* real = file->real();
    rc = real->pMethods->xRead(real, victim->bytes.get(), n, start);
    if (rc != SQLITE_OK) {
        // Clearing the slot keeps its bytes from ever matching a chunk and makes it the first slot
        // reused.
        victim->index = -1;
        victim->used = 0;
        return nullptr;
    }
    victim->index = index;
    victim->used = ++c.clock;
    return victim->bytes.get();
}

int chunkedRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    auto* file = reinterpret_cast<ChunkedFile*>(f);
    const sqlite3_int64 size = file->cache->fileSize;
    auto* to = static_cast<unsigned char*>(out);
    // What lies past the end of the file reads as zeros, and the read is reported as short.
    const sqlite3_int64 available = std::clamp<sqlite3_int64>(size - offset, 0, amount);
    sqlite3_int64 done = 0;
    while (done < available) {
        const sqlite3_int64 at = offset + done;
        int rc = SQLITE_OK;
        const unsigned char* chunk = chunkAt(file, at / kChunk, rc);
        if (!chunk) return rc;
        const sqlite3_int64 within = at % kChunk;
        const sqlite3_int64 n = std::min(available - done, kChunk - within);
        std::memcpy(to + done, chunk + within, size_t(n));
        done += n;
    }
    if (available < amount) {
        std::memset(to + available, 0, size_t(amount - available));
        return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
}

// Everything but reading and closing is the default VFS's file's own.
int chunkedWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    return realOf(f)->pMethods->xWrite(realOf(f), data, amount, offset);
}
int chunkedTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int chunkedSync(sqlite3_file* f, int flags) {
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int chunkedFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int chunkedLock(sqlite3_file* f, int level) {
    return realOf(f)->pMethods->xLock(realOf(f), level);
}
int chunkedUnlock(sqlite3_file* f, int level) {
    return realOf(f)->pMethods->xUnlock(realOf(f), level);
}
int chunkedCheckReservedLock(sqlite3_file* f, int* out) {
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int chunkedFileControl(sqlite3_file* f, int op, void* arg) {
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int chunkedSectorSize(sqlite3_file* f) {
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int chunkedDeviceCharacteristics(sqlite3_file* f) {
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}

const sqlite3_io_methods kChunkedMethods = {
    1,  // no shared memory, no memory map: neither applies to an immutable file read this way
    chunkedClose,
    chunkedRead,
    chunkedWrite,
    chunkedTruncate,
    chunkedSync,
    chunkedFileSize,
    chunkedLock,
    chunkedUnlock,
    chunkedCheckReservedLock,
    chunkedFileControl,
    chunkedSectorSize,
    chunkedDeviceCharacteristics,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

int chunkedOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    auto* file = reinterpret_cast<ChunkedFile*>(f);
    const bool cached = (flags & SQLITE_OPEN_MAIN_DB) && (flags & SQLITE_OPEN_READONLY) &&
                        name && sqlite3_uri_boolean(name, "immutable", 0);
    // Any other file is opened by the default VFS in the whole buffer, with its own methods, so
    // none of this file's functions ever see it.
    if (!cached) return defaultVfs()->xOpen(defaultVfs(), name, f, flags, outFlags);
    // pMethods stays null until the open has fully succeeded, so SQLite does not call xClose after
    // a failed open; a failure after the real open closes the real file here.
    file->base.pMethods = nullptr;
    file->cache = nullptr;
    sqlite3_file* real = file->real();
    int rc = defaultVfs()->xOpen(defaultVfs(), name, real, flags, outFlags);
    if (rc != SQLITE_OK) return rc;
    auto* cache = new (std::nothrow) ChunkCache;
    sqlite3_int64 size = 0;
    if (!cache || (rc = real->pMethods->xFileSize(real, &size)) != SQLITE_OK) {
        delete cache;
        real->pMethods->xClose(real);
        return cache ? rc : SQLITE_NOMEM;
    }
    cache->fileSize = size;
    cache->slots.resize(kChunks);
    file->cache = cache;
    file->base.pMethods = &kChunkedMethods;
    return SQLITE_OK;
}

}  // namespace

const char* chunkedReadVfs() {
    static sqlite3_vfs vfs;
    static std::once_flag once;
    std::call_once(once, [] {
        // The copy keeps the default VFS's other methods and data; only the name, the file size
        // and xOpen change. SQLite keeps the pointer, so the static must outlive every use, and 0
        // registers it without making it the default.
        vfs = *defaultVfs();
        vfs.zName = "ostrim-chunked-read";
        vfs.szOsFile = int(sizeof(ChunkedFile)) + defaultVfs()->szOsFile;
        vfs.xOpen = chunkedOpen;
        vfs.pNext = nullptr;
        sqlite3_vfs_register(&vfs, 0);
    });
    return vfs.zName;
}

}  // namespace nsf
