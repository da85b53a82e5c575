/*
 * Implements the store writer's two ways to reach a target, and its teardown. createPst closes any
 * session that is still logged on and settles a free file name. It then has an Outlook application
 * add the PST to its MAPI namespace and quit, opens a fresh RDO session, and walks the profiles
 * until a store with that file path is found, renamed and saved. listProfiles followed by
 * exchangeLogon uses one session to reach a mailbox's default store, which also becomes the abort
 * target guarded by abortMutex_. finishMailbox reads the mailbox's delivery results, and close
 * saves and releases every held object.
 */
#include "save/store_writer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/outlook/hresult.h"
#include "platform/outlook/object_dispids.h"
#include "platform/outlook/object_registry.h"
#include "platform/outlook/standin.h"

namespace save {

namespace fs = std::filesystem;
using outlook::callMethod;
using outlook::DispatchPtr;
using outlook::getProperty;
using outlook::Variant;
namespace dispid = outlook::dispid;

namespace {

constexpr char kSeparator = '/';

bool fileExists(const std::string& path) {
    std::error_code ec;
    // symlink_status counts a dangling link as present, so such a path gets a new name too; an
    // error yields a status that exists() treats as absent.
    return fs::exists(fs::symlink_status(path, ec));
}

// The "missing parameter" status, passed as a plain 32-bit integer as the original passes it.
Variant missingAsI4() { return Variant::i4(int32_t(outlook::hr::kParamNotFound)); }

}  // namespace

// Example: with C:/out/mail.pst taken, the dot before "pst" gives C:/out/mail(1).pst, then
// mail(2).pst and so on; for /out/v1.0/readme the only dot lies in a folder, so the result is
// /out/v1.0/readme(1).
std::string collisionFreePstPath(const std::string& path) {
    if (!fileExists(path)) return path;
    size_t slash = path.rfind(kSeparator);
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    // The extension is the file name's own: a dot in a folder name or at the start of the
    // name does not count.
    if (dot == std::string::npos || dot <= nameStart) dot = path.size();
    // The loop has no upper bound; it ends only when a candidate is free.
    for (unsigned n = 1;; ++n) {
        std::string candidate =
            path.substr(0, dot) + "(" + std::to_string(n) + ")" + path.substr(dot);
        if (!fileExists(candidate)) return candidate;
    }
}

std::string joinPstPath(const std::string& folder, const std::string& baseName) {
    std::string path = folder;
    // ("C:/out", "mail") and ("C:/out/", "mail") both give "C:/out/mail.pst"; an empty folder
    // gives "/mail.pst".
    if (path.empty() || path.back() != kSeparator) path += kSeparator;
    return path + baseName + ".pst";
}

CStoreWriter::~CStoreWriter() { close(); }

bool CStoreWriter::createPst(const std::string& path) {
    // A Stop already requested leaves any open session and pstPath_ as they are.
    if (abortFlag) return false;
    try {
        // A session still logged on from an earlier target is closed first, which also saves its
        // store; a failing LoggedOn query leads to the same close.
        if (session && getProperty(session, dispid::kLoggedOn).asBool()) close();
    } catch (const std::exception&) {
        close();
    }
    // Both the attach and the lookup use this resolved path, so the store found must carry exactly
    // this file path.
    pstPath_ = collisionFreePstPath(path);
    // Default-folder kinds are counted per store, so a new PST starts with none designated.
    designatedFolders.clear();
    if (!attachThroughOutlook(pstPath_)) return false;
    return findAndNameStore(pstPath_);
}

bool CStoreWriter::attachThroughOutlook(const std::string& path) {
    if (abortFlag) return false;
    uint32_t status = 0;
    DispatchPtr app = outlook::createObject(outlook::kOutlookProgId, status);
    if (!app) {
        char text[64];
        std::snprintf(text, sizeof text, "CreateDispatch() failed w/error 0x%08lx",
                      static_cast<unsigned long>(status));
        lastError_ = text;
        return false;
    }
    // quit swallows errors, so each exit path after creation can shut the application down and
    // still report the earlier error.
    auto quit = [&] {
        try {
            callMethod(app, dispid::kQuit);
        } catch (const std::exception&) {
        }
    };
    DispatchPtr ns;
    try {
        ns = callMethod(app, dispid::kGetNamespace, {Variant::bstr("MAPI")}).asDispatch();
        // Logs on with an empty profile name and password; the two remaining arguments are passed
        // as the missing-parameter status.
        callMethod(ns, dispid::kNamespaceLogon,
                   {Variant::bstr(""), Variant::bstr(""), missingAsI4(), missingAsI4()});
    } catch (const std::exception& e) {
        lastError_ = e.what();
        quit();
        return false;
    }
    // A failing AddStore is only recorded here, so the log-off and quit below still run before
    // false is returned.
    bool added = true;
    try {
        callMethod(ns, dispid::kAddStore, {Variant::bstr(path)});
    } catch (const std::exception& e) {
        lastError_ = e.what();
        added = false;
    }
    try {
        callMethod(ns, dispid::kNamespaceLogoff);
    } catch (const std::exception&) {
    }
    quit();
    return added;
}

bool CStoreWriter::createSession() {
    uint32_t status = 0;
    // Overwrites any session pointer already held; on failure session is null and lastError_
    // carries the hex status.
    session = outlook::createObject(outlook::kRdoSessionProgId, status);
    if (!session)
        lastError_ = "cannot create " + std::string(outlook::kRdoSessionProgId) + ": " +
                     outlook::hr::hex(status);
    return session != nullptr;
}

bool CStoreWriter::findAndNameStore(const std::string& path) {
    if (abortFlag) return false;
    if (!createSession()) return false;
    int32_t profiles = 0;
    try {
        // A failing profile query ends the search at once, unlike the per-profile failures below,
        // which only skip that profile.
        profileList = getProperty(session, dispid::kProfiles).asDispatch();
        profiles = getProperty(profileList, dispid::kCount).asI4();
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return false;
    }
    if (profiles < 1) {
        lastError_ = "no MAPI profile";
        return false;
    }
    // Profiles are numbered from 1. A profile whose name or log-on fails is skipped without a
    // log-off, and lastError_ keeps the latest such failure.
    for (int32_t p = 1; p <= profiles; ++p) {
        try {
            std::string name = getProperty(profileList, dispid::kItem, {Variant::i4(p)}).asBstr();
            callMethod(session, dispid::kLogon,
                       {Variant::bstr(name), Variant::i4(0), Variant::i4(0), Variant::i4(1),
                        Variant::i4(0), Variant::i4(0)});
        } catch (const std::exception& e) {
            lastError_ = e.what();
            continue;
        }
        try {
            storeList = getProperty(session, dispid::kStores).asDispatch();
            int32_t stores = getProperty(storeList, dispid::kCount).asI4();
            // Once abortFlag is set, each remaining profile is logged on and off without scanning
            // its stores, and the result reads "stopped".
            for (int32_t s = 1; s <= stores && !abortFlag; ++s) {
                targetStore = getProperty(storeList, dispid::kItem, {Variant::i4(s)}).asDispatch();
                // Exact string comparison: the store's FilePath must equal the path character for
                // character, case included.
                if (getProperty(targetStore, dispid::kFilePath).asBstr() != path) continue;
                outlook::putProperty(targetStore, dispid::kName,
                                     Variant::bstr(kStoreNamePrefix + path));
                callMethod(targetStore, dispid::kSave);
                // On success the session stays logged on, and storeList and targetStore stay held
                // for the writes that follow.
                return true;
            }
        } catch (const std::exception& e) {
            lastError_ = e.what();
        }
        try {
            callMethod(session, dispid::kLogoff);
        } catch (const std::exception&) {
        }
    }
    // No profile holds the new store: there is nothing to write to. The last store looked at
    // belongs to a session that has been logged off, so it is not kept as the target.
    targetStore.reset();
    storeList.reset();
    lastError_ = abortFlag ? "stopped" : "no MAPI profile holds the store " + path;
    return false;
}

bool CStoreWriter::listProfiles(std::vector<std::string>& list) {
    // Unlike the other operations, no abortFlag check; names are appended to list without clearing
    // it first.
    if (!createSession()) return false;
    int32_t count = 0;
    try {
        profileList = getProperty(session, dispid::kProfiles).asDispatch();
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return false;
    }
    try {
        count = getProperty(profileList, dispid::kCount).asI4();
    } catch (const std::exception& e) {
        lastError_ = e.what();
        // A failing count is treated as no profiles, so the call returns false.
        count = 0;
    }
    if (count <= 0) return false;
    for (int32_t i = 1; i <= count; ++i) {
        try {
            std::string name = getProperty(profileList, dispid::kItem, {Variant::i4(i)}).asBstr();
            // A name that cannot be read is skipped, so the result can be true with an empty list.
            if (!name.empty()) list.push_back(name);
        } catch (const std::exception&) {
        }
    }
    return true;
}

bool CStoreWriter::exchangeLogon(const std::string& serverName, const std::string& userName,
                                 const std::string& password) {
    // Cleared first, so success and any failure other than a refused log-on or network error leave
    // it empty.
    logonFailure_.clear();
    try {
        std::vector<Variant> args{Variant::bstr(userName), Variant::bstr(serverName)};
        // An empty password sends only the two arguments user name and server name.
        if (!password.empty()) args.push_back(Variant::bstr(password));
        // Without a session, as when listProfiles was not called or could not create one, this
        // goes to the AutomationError handler below with an invalid-argument code.
        if (!session) throw outlook::AutomationError(outlook::hr::kInvalidArg, "no store session");
        session->invoke(dispid::kLogonExchangeMailbox, outlook::DispatchFlags::Method, args);
        storeList = getProperty(session, dispid::kStores).asDispatch();
        targetStore = getProperty(storeList, dispid::kDefaultStore).asDispatch();
        // Reading the name calls the default store once, so a store that cannot answer fails the
        // log-on before it becomes the abort target.
        getProperty(targetStore, dispid::kName);
        // Set under the mutex because abortMailbox reads abortTarget_ from the user-interface
        // thread.
        std::lock_guard lock(abortMutex_);
        abortTarget_ = targetStore;
        return true;
    } catch (const outlook::AutomationError& e) {
        lastError_ = e.what();
        if (e.code() == outlook::hr::kMapiLogonFailed)
            logonFailure_ = "Exchange Server refused the user name or password";
        else if (e.code() == outlook::hr::kMapiNetworkError)
            logonFailure_ = "Exchange Server could not be reached (" + std::string(e.what()) + ")";
        return false;
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return false;
    }
}

MailboxReport CStoreWriter::finishMailbox() {
    MailboxReport report;
    if (!targetStore) return report;
    try {
        // Probing the member name tells a mailbox store from a PST store without invoking anything
        // on it.
        targetStore->idOfName("ItemsRefused");
    } catch (const std::exception&) {
        return report;  // a PST store: every saved item is in the file
    }
    try {
        // A failing Save is only recorded; the results are still read.
        callMethod(targetStore, dispid::kSave);
    } catch (const std::exception& e) {
        lastError_ = e.what();
    }
    try {
        report.refused = getProperty(targetStore, dispid::kItemsRefused).asI4();
        report.lost = getProperty(targetStore, dispid::kItemsLost).asI4();
        report.refusedCodes = getProperty(targetStore, dispid::kRefusedCodes).asBstr();
        // One line per item: folder, note ID, subject, code, separated by tabs.
        std::istringstream lines(getProperty(targetStore, dispid::kRefusedItems).asBstr());
        // Each line splits at every tab: "Inbox\t42\tHi\tErrorQuotaExceeded" gives four fields and
        // note ID 42. A line with any other field count is dropped, and a non-numeric ID becomes
        // 0.
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> f;
            for (size_t start = 0;;) {
                size_t tab = line.find('\t', start);
                f.push_back(line.substr(start, tab - start));
                if (tab == std::string::npos) break;
                start = tab + 1;
            }
            if (f.size() != 4) continue;
            report.refusedItems.push_back(
                {f[0], uint32_t(std::strtoul(f[1].c_str(), nullptr, 10)), f[2], f[3]});
        }
        report.failure = getProperty(targetStore, dispid::kWriteFailure).asBstr();
    } catch (const std::exception& e) {
        // A failing read keeps the values read so far and puts the exception text in failure,
        // which then gets the wording below.
        report.failure = e.what();
    }
    try {
        report.authentication = getProperty(targetStore, dispid::kAuthScheme).asBstr();
    } catch (const std::exception&) {
        // a mailbox that does not say how it logged on
    }
    if (!report.failure.empty())
        report.failure = "Exchange Server stopped taking items (" + report.failure + ")";
    return report;
}

void CStoreWriter::abortMailbox() {
    // Holding the mutex keeps close from releasing the store while Abort is being called on it.
    std::lock_guard lock(abortMutex_);
    if (!abortTarget_) return;
    try {
        callMethod(abortTarget_, dispid::kAbort);
    } catch (const std::exception&) {
    }
}

void CStoreWriter::close() {
    {
        std::lock_guard lock(abortMutex_);
        // Dropped first, so the other thread cannot call Abort on a store that is being torn down.
        abortTarget_.reset();
    }
    if (targetStore) {
        try {
            // The final Save is attempted for PST and mailbox stores alike; failures are ignored
            // so close never throws.
            callMethod(targetStore, dispid::kSave);
        } catch (const std::exception&) {
        }
        targetStore.reset();
    }
    // The current folder holds the store open too; without it the store closes with the session.
    currentFolder.reset();
    designatedFolders.clear();
    storeList.reset();
    profileList.reset();
    // Logs off only a session that reports being logged on; a session from listProfiles alone is
    // just released.
    if (session) {
        try {
            if (getProperty(session, dispid::kLoggedOn).asBool())
                callMethod(session, dispid::kLogoff);
        } catch (const std::exception&) {
        }
        session.reset();
    }
}

}  // namespace save
