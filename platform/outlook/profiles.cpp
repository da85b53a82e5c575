/*
 * Reads and writes the JSON profile file. Every public operation takes one process-wide mutex,
 * reads the whole file with loadUnlocked, changes the list in memory and writes it back whole with
 * saveUnlocked, which writes a temporary file and renames it over the old one. logon and
 * ensureFirstProfile create the file with the first profile when it is absent. addStore and
 * removeStore do not: with no file they find no profile and return false.
 */
#include "platform/outlook/profiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/base/text.h"

namespace outlook {

namespace {

using nlohmann::json;

// One lock for every registry file of the process: the read-modify-write operations are short.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

// Must run right after the failing call, before another call changes errno.
std::string errnoText() {
    return std::strerror(errno);
}

bool fileExists(const std::string& path) {
    struct stat st {};
    // A directory or other non-regular file counts as missing. This is why logon drops a store
    // whose path names a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void makeFolders(const std::string& path) {
    // The search starts at index 1, so a leading '/' yields no empty folder name. For
    // "/a/b/f.json" it makes "/a" and then "/a/b", never the file itself. A folder that already
    // exists is fine.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string dir = path.substr(0, pos);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            throw ProfileError("cannot make the folder " + dir +
                               " for the MAPI profiles: " + errnoText());
    }
}

ProfileList parse(const std::string& path, const std::string& text) {
    auto broken = [&](const std::string& why) {
        return ProfileError("the MAPI profile file " + path + " is broken: " + why);
    };
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception& e) {
        throw broken(e.what());
    }
    if (!doc.is_object()) throw broken("it does not hold a JSON object");
    ProfileList list;
    // The key is optional. If it is absent, defaultProfile stays "" and defaultOne falls back to
    // the first profile.
    if (doc.contains("defaultProfile")) {
        if (!doc["defaultProfile"].is_string()) throw broken("\"defaultProfile\" is not a text");
        list.defaultProfile = doc["defaultProfile"].get<std::string>();
    }
    // A file without "profiles" gives an empty list, which logon reports as no such profile.
    if (!doc.contains("profiles")) return list;
    const json& profiles = doc["profiles"];
    if (!profiles.is_array()) throw broken("\"profiles\" is not a list");
    for (size_t i = 0; i < profiles.size(); ++i) {
        const json& p = profiles[i];
        // Messages count from 1: the third entry is "profile 3".
        std::string where = "profile " + std::to_string(i + 1);
        if (!p.is_object() || !p.contains("name") || !p["name"].is_string())
            throw broken(where + " has no name");
        // Any other keys of a profile or store are not kept, so the next save, which writes only
        // names and paths, drops them.
        Profile profile{p["name"].get<std::string>(), {}};
        if (p.contains("stores")) {
            if (!p["stores"].is_array()) throw broken(where + ": \"stores\" is not a list");
            for (const json& s : p["stores"]) {
                if (!s.is_object() || !s.contains("path") || !s["path"].is_string())
                    throw broken(where + " has a store without a path");
                profile.stores.push_back(s["path"].get<std::string>());
            }
        }
        list.profiles.push_back(std::move(profile));
    }
    return list;
}

std::string render(const ProfileList& list) {
    json profiles = json::array();
    for (const Profile& p : list.profiles) {
        json stores = json::array();
        for (const std::string& s : p.stores) stores.push_back({{"path", s}});
        profiles.push_back({{"name", p.name}, {"stores", stores}});
    }
    // Both keys are always written, with defaultProfile possibly "", and the JSON is indented by
    // two spaces.
    json doc = {{"defaultProfile", list.defaultProfile}, {"profiles", profiles}};
    return doc.dump(2) + "\n";
}

ProfileList loadUnlocked(const std::string& path) {
    struct stat st {};
    // Only a missing file gives an empty list. Any other stat failure, such as a denied
    // permission, throws.
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        throw ProfileError("cannot read the MAPI profile file " + path + ": " + errnoText());
    }
    if (!S_ISREG(st.st_mode))
        throw ProfileError("the MAPI profile file " + path + " is not a regular file");
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that could not be opened, or failed mid-read, leaves the stream failed, so this
    // throws instead of parsing a partial text.
    if (!in || in.bad()) throw ProfileError("cannot read the MAPI profile file " + path);
    return parse(path, text.str());
}

// Short writes continue from where they stopped, and EINTR retries. A zero return is given errno
// EIO so that the caller's message has a cause.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

void saveUnlocked(const std::string& path, const ProfileList& list) {
    for (const Profile& p : list.profiles) {
        // The check runs before any folder or file is touched, so a bad name leaves the existing
        // file unchanged.
        bool valid = base::isValidUtf8(p.name);
        for (const std::string& s : p.stores) valid = valid && base::isValidUtf8(s);
        if (!valid) throw ProfileError("a MAPI profile name or store path is not valid UTF-8");
    }
    makeFolders(path);
    // The temporary file is in the same folder, so rename stays on one file system and replaces
    // the target in one step. mkstemp fills in the XXXXXX in place and creates the file with mode
    // 0600.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw ProfileError("cannot write the MAPI profile file " + path + ": " + errnoText());
    bool ok = writeAll(fd, render(list)) && ::fsync(fd) == 0;
    // errno is kept at once, because close may overwrite it. The first failure's cause is the one
    // reported.
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        throw ProfileError("cannot write the MAPI profile file " + path + ": " +
                           std::strerror(error));
    }
}

}  // namespace

// A default name that is empty or matches no profile gives the first profile. An empty list gives
// null.
const Profile* ProfileList::defaultOne() const {
    for (const Profile& p : profiles)
        if (p.name == defaultProfile) return &p;
    return profiles.empty() ? nullptr : &profiles.front();
}

Profile* ProfileList::find(std::string_view name) {
    // defaultOne points into this object's own vector, so the returned pointer may be used to
    // change the profile.
    if (name.empty()) return const_cast<Profile*>(defaultOne());
    for (Profile& p : profiles)
        if (p.name == name) return &p;
    return nullptr;
}

std::string profileRegistryPath() {
    // An empty variable is skipped. XDG_CONFIG_HOME is used only when it is absolute.
    if (const char* p = std::getenv("OSTRIM_MAPI_PROFILES"); p && *p) return p;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        return std::string(x) + "/ostrim/mapi-profiles.json";
    if (const char* h = std::getenv("HOME"); h && *h)
        return std::string(h) + "/.config/ostrim/mapi-profiles.json";
    throw ProfileError("no place for the MAPI profiles: neither XDG_CONFIG_HOME nor HOME is set");
}

ProfileRegistry::ProfileRegistry(std::string path) : path_(std::move(path)) {}
ProfileRegistry::ProfileRegistry() : path_(profileRegistryPath()) {}

bool ProfileRegistry::exists() const {
    return fileExists(path_);
}

ProfileList ProfileRegistry::load() const {
    std::lock_guard lock(registryMutex());
    return loadUnlocked(path_);
}

void ProfileRegistry::save(const ProfileList& list) const {
    std::lock_guard lock(registryMutex());
    saveUnlocked(path_, list);
}

std::vector<std::string> ProfileRegistry::profileNames() const {
    std::vector<std::string> names;
    for (const Profile& p : load().profiles) names.push_back(p.name);
    return names;
}

namespace {

// The file's list, made with the first profile when there is no file. Under the registry lock.
ProfileList loadOrCreateUnlocked(const std::string& path) {
    struct stat st {};
    // Only ENOENT leads to creating the file. Any other stat failure goes to loadUnlocked, which
    // throws, and an existing file is loaded even if it lists no profile.
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) return loadUnlocked(path);
    ProfileList list;
    list.profiles.push_back(Profile{kFirstProfileName, {}});
    list.defaultProfile = kFirstProfileName;
    saveUnlocked(path, list);
    return list;
}

}  // namespace

void ProfileRegistry::ensureFirstProfile() {
    std::lock_guard lock(registryMutex());
    loadOrCreateUnlocked(path_);
}

std::optional<Profile> ProfileRegistry::logon(std::string_view name) {
    std::lock_guard lock(registryMutex());
    ProfileList list = loadOrCreateUnlocked(path_);
    Profile* profile = list.find(name);
    if (!profile) return std::nullopt;
    size_t before = profile->stores.size();
    // The result is copied after pruning, and the file is rewritten only when a store was actually
    // dropped.
    std::erase_if(profile->stores, [](const std::string& s) { return !fileExists(s); });
    Profile result = *profile;
    if (profile->stores.size() != before) saveUnlocked(path_, list);
    return result;
}

bool ProfileRegistry::addStore(std::string_view name, const std::string& pstPath) {
    std::lock_guard lock(registryMutex());
    ProfileList list = loadUnlocked(path_);
    Profile* profile = list.find(name);
    if (!profile) return false;
    // A path that is already attached returns true without rewriting the file.
    for (const std::string& s : profile->stores)
        if (s == pstPath) return true;
    profile->stores.push_back(pstPath);
    saveUnlocked(path_, list);
    return true;
}

bool ProfileRegistry::removeStore(std::string_view name, const std::string& pstPath) {
    std::lock_guard lock(registryMutex());
    ProfileList list = loadUnlocked(path_);
    Profile* profile = list.find(name);
    // std::erase removes every equal entry and returns how many there were, so 0 means the path
    // was not attached.
    if (!profile || std::erase(profile->stores, pstPath) == 0) return false;
    saveUnlocked(path_, list);
    return true;
}

}  // namespace outlook
