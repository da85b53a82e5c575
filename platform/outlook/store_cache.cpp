/*
 * Keeps at most one live PstStore per file for the whole process, in a map from a canonical path
 * to a weak reference, all guarded by one mutex. openStore and createStore add entries, and
 * findOpenStore only looks. Each shared pointer is made with a deleter that commits before
 * deleting, so the release of the last holder writes what is still pending. Expired entries stay
 * in the map until the same path is opened again and overwrites them.
 */
#include "platform/outlook/store_cache.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/pst/ndb/header.h"

namespace outlook {

namespace {

std::mutex gMutex;
std::map<std::string, std::weak_ptr<pst::PstStore>> gStores;

// The canonical form lets two spellings of one file, such as "a/../x.pst" and "x.pst", share a
// key. weakly_canonical also accepts a path whose tail does not exist yet. On an error the raw
// text is the key.
std::string keyOf(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : p.string();
}

// Commits what the last holder left unsaved; a store that cannot be written any more keeps its
// last commit on disk.
std::shared_ptr<pst::PstStore> share(std::unique_ptr<pst::PstStore> store) {
    return std::shared_ptr<pst::PstStore>(store.release(), [](pst::PstStore* s) {
        try {
            // A deleter must not throw, so a failed commit is swallowed here.
            s->commit();
        } catch (const std::exception&) {
        }
        delete s;
    });
}

}  // namespace

std::shared_ptr<pst::PstStore> findOpenStore(const std::string& path) {
    std::lock_guard lock(gMutex);
    auto it = gStores.find(keyOf(path));
    return it == gStores.end() ? nullptr : it->second.lock();
}

bool hasPstHeader(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    base::Bytes header(pst::kHeaderSize);
    if (!in.read(reinterpret_cast<char*>(header.data()), std::streamsize(header.size())))
        return false;
    try {
        pst::parseHeader(header);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::shared_ptr<pst::PstStore> openStore(const std::string& path) {
    std::lock_guard lock(gMutex);
    std::string key = keyOf(path);
    // operator[] inserts an empty weak entry for a new key, whose lock() gives null, so an absent
    // or expired entry leads to a fresh open.
    if (auto open = gStores[key].lock()) return open;
    auto store = share(pst::PstStore::open(path, true));
    gStores[key] = store;
    return store;
}

std::shared_ptr<pst::PstStore> createStore(const std::string& path) {
    std::lock_guard lock(gMutex);
    std::error_code ec;
    // Checked under the lock, so a concurrent openStore of the same path cannot slip in between
    // the check and the create.
    if (std::filesystem::exists(path, ec))
        throw pst::PstError(path + ": a file of that name exists already");
    auto store = share(pst::PstStore::create(path, "Personal Folders"));
    gStores[keyOf(path)] = store;
    return store;
}

}  // namespace outlook
