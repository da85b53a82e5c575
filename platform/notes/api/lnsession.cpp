/*
 * Keeps one process-wide session, a mutex-guarded flag and client configuration set by Initialize
 * and cleared by Term, plus a per-thread ready flag set by Initialize (when asked) or by
 * InitThread. Every query first takes a copy of the configuration through currentConfig, so it
 * fails with LNERR_SESSION_NOT_INITIALIZED unless both the session and the calling thread are
 * ready, and then works on that copy without holding the lock. Database names are resolved to
 * paths, locally or under a configured server's folder, and wrapped in a DatabaseState without any
 * file being opened. GetDatabases walks a folder tree for ".nsf" files.
 */
#include "platform/notes/api/lnsession.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "platform/notes/api/clientconfig.h"
#include "platform/notes/api/lnexport.h"
#include "platform/notes/api/lninternal.h"

namespace fs = std::filesystem;
using nsf::lnResult;

namespace {

// The mutex guards both fields below; threadReady is outside it because it belongs to each thread
// alone.
struct Session {
    std::mutex mutex;
    bool initialized = false;
    nsf::ClientConfig config;
};

// A function-local static, built on first use; C++ makes that first construction thread-safe.
Session& session() {
    static Session s;
    return s;
}

// Per thread: Term resets it only on the thread that calls Term, but other threads are still
// refused because currentConfig also checks the shared flag.
thread_local bool threadReady = false;

// A copy of the configuration for a call made on a thread that may use the session.
LNSTATUS currentConfig(nsf::ClientConfig& config) {
    Session& s = session();
    std::lock_guard lock(s.mutex);
    if (!s.initialized || !threadReady) return LNERR_SESSION_NOT_INITIALIZED;
    // A copy, so the caller runs without the lock, and a Term on another thread does not change a
    // call already under way.
    config = s.config;
    return LNNOERROR;
}

// A server path: relative, "\" or "/" separated, never leaving the server's folder.
bool safeRelative(const std::string& path, fs::path& out) {
    std::string p = path;
    // Backslashes become "/" first, so "mail\..\x.nsf" is split into parts and its ".." caught on
    // systems where "\" is not a separator.
    std::replace(p.begin(), p.end(), '\\', '/');
    fs::path rel(p);
    if (p.empty() || rel.is_absolute()) return false;
    // Any ".." part is refused before normalizing, even one that would stay inside, such as
    // "a/../b.nsf".
    for (const fs::path& part : rel)
        if (part == "..") return false;
    // Normalizing drops "." parts: "./mail/./bob.nsf" becomes "mail/bob.nsf"; a path of only "."
    // parts normalizes to "." and is refused.
    out = rel.lexically_normal();
    return !out.empty() && out != ".";
}

std::shared_ptr<nsf::DatabaseState> databaseState(const fs::path& full, std::string filepath,
                                                  std::string server) {
    auto st = std::make_shared<nsf::DatabaseState>();
    st->fullPath = full.string();
    st->filename = full.filename().string();
    st->filepath = std::move(filepath);
    st->server = std::move(server);
    return st;
}

}  // namespace

// The configuration is loaded into a local first, so a failing load leaves any earlier session as
// it was; a second Initialize replaces the configuration. The first three arguments are ignored.
LNSTATUS LNNotesSession::Initialize(int, int, char**, LNBOOL initThread, const char* configPath) {
    nsf::ClientConfig config;
    LNSTATUS status = nsf::loadClientConfig(configPath, config);
    if (status) return lnResult(status);
    Session& s = session();
    {
        std::lock_guard lock(s.mutex);
        s.config = std::move(config);
        s.initialized = true;
    }
    // The client's own exporters are there from the start, as a Notes client loads them.
    nsf::registerBuiltinRichTextExporters();
    // Only the calling thread becomes ready; with initThread false even this thread must call
    // InitThread.
    if (initThread) threadReady = true;
    return LNNOERROR;
}

// The flags argument is ignored.
LNSTATUS LNNotesSession::Term(LNINT) {
    Session& s = session();
    std::lock_guard lock(s.mutex);
    s.initialized = false;
    s.config = {};
    threadReady = false;
    return LNNOERROR;
}

LNSTATUS LNNotesSession::InitThread() {
    Session& s = session();
    std::lock_guard lock(s.mutex);
    if (!s.initialized) return lnResult(LNERR_SESSION_NOT_INITIALIZED);
    threadReady = true;
    return LNNOERROR;
}

// Touches only the thread-local flag, so no lock is needed.
LNSTATUS LNNotesSession::TermThread() {
    threadReady = false;
    return LNNOERROR;
}

LNBOOL LNNotesSession::IsInitialized() const {
    Session& s = session();
    std::lock_guard lock(s.mutex);
    return s.initialized;
}

LNString LNNotesSession::GetDataDirectory() const {
    nsf::ClientConfig config;
    // On failure the status goes through lnResult (thrown in throw-all-errors mode) and an empty
    // string is returned.
    if (LNSTATUS st = currentConfig(config)) {
        lnResult(st);
        return LNString();
    }
    return nsf::toLNString(config.dataDirectory);
}

LNSTATUS LNNotesSession::GetDatabase(const LNString& path, LNDatabase* database,
                                     const LNString& server) const {
    nsf::ClientConfig config;
    if (LNSTATUS st = currentConfig(config)) return lnResult(st);
    if (!database) return lnResult(LNERR_INVALID_ARGUMENT);
    std::string p = nsf::fromLNString(path), serverName = nsf::fromLNString(server);
    // Locally ".." is allowed and the path is only normalized; the stored file path is the full
    // path.
    if (serverName.empty()) {
        if (p.empty()) return lnResult(LNERR_FILE_NOT_FOUND);
        fs::path full(p);
        if (!full.is_absolute()) full = fs::path(config.dataDirectory) / full;
        full = full.lexically_normal();
        *database = LNDatabase(databaseState(full, full.string(), ""));
        return LNNOERROR;
    }
    const nsf::ServerConfig* srv = nsf::findServer(config, serverName);
    // The stored server name is the one from the configuration, as findServer returns it.
    if (!srv) return lnResult(LNERR_SERVER_UNKNOWN);
    fs::path rel;
    if (!safeRelative(p, rel)) return lnResult(LNERR_INVALID_SERVER_PATH);
    *database = LNDatabase(databaseState(fs::path(srv->directory) / rel, rel.string(), srv->name));
    return LNNOERROR;
}

LNSTATUS LNNotesSession::GetServerNames(LNText* names) const {
    nsf::ClientConfig config;
    if (LNSTATUS st = currentConfig(config)) return lnResult(st);
    if (!names) return lnResult(LNERR_INVALID_ARGUMENT);
    LNText out;
    for (const nsf::ServerConfig& s : config.servers)
        out.values_.push_back(nsf::toLNString(s.name));
    out.type_ = LNITEMTYPE_TEXT_LIST;
    *names = std::move(out);
    return LNNOERROR;
}

LNSTATUS LNNotesSession::GetDatabases(LNDatabaseArray* databases, const LNString& server,
                                      const LNString&, LNINT) const {
    nsf::ClientConfig config;
    if (LNSTATUS st = currentConfig(config)) return lnResult(st);
    if (!databases) return lnResult(LNERR_INVALID_ARGUMENT);
    std::string serverName = nsf::fromLNString(server);
    std::string root = config.dataDirectory;
    if (!serverName.empty()) {
        const nsf::ServerConfig* srv = nsf::findServer(config, serverName);
        if (!srv) return lnResult(LNERR_SERVER_UNKNOWN);
        root = srv->directory;
        serverName = srv->name;
    }
    // The error_code overloads keep filesystem failures from throwing; a missing root is
    // LNERR_FILE_NOT_FOUND locally and LNERR_SERVER_UNREACHABLE for a server.
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return lnResult(serverName.empty() ? LNERR_FILE_NOT_FOUND : LNERR_SERVER_UNREACHABLE);
    std::vector<fs::path> found;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    if (ec) return lnResult(LNERR_SERVER_UNREACHABLE);
    // An error while walking stops the walk but keeps the files found so far, and the call still
    // succeeds.
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string ext = it->path().extension().string();
        // Lower-casing the extension makes "MAIL.NSF" match as well as "mail.nsf".
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".nsf" && it->is_regular_file(ec))
            found.push_back(it->path().lexically_relative(root));
    }
    // Relative paths are sorted, so the order is by path below the root.
    std::sort(found.begin(), found.end());
    LNDatabaseArray out;
    for (const fs::path& rel : found) {
        fs::path full = fs::path(root) / rel;
        out.items_.push_back(LNDatabase(
            databaseState(full, serverName.empty() ? full.string() : rel.string(), serverName)));
    }
    *databases = std::move(out);
    return LNNOERROR;
}
