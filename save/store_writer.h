#pragma once
// The store writer: opens the target of one source file and keeps it open while its folders and
// items are written. A PST target is created and attached through Outlook, then found again in
// the MAPI profiles through the RDOSession and named "Corvane " + its path; an Exchange target is
// the default store of a mailbox, reached through the RDOSession alone. Every operation runs on
// the save worker; the abort flag is set from the user-interface thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/outlook/dispatch.h"

namespace save {

// The store display name is this prefix followed by the PST path.
inline constexpr const char* kStoreNamePrefix = "Corvane ";

// The path a new PST gets: `path` itself when no file is there, else the first free name with
// "(n)" before the extension of the file name (mail.pst, mail(1).pst, mail(2).pst, ...). The
// folders of the path and the case of every part stay as they are.
std::string collisionFreePstPath(const std::string& path);

// Target folder + separator (only when missing) + file base name + ".pst".
std::string joinPstPath(const std::string& folder, const std::string& baseName);

// What an Exchange mailbox made of the items handed to it, when its file ends. Items are sent
// in batches, so an item whose Save returned may still be refused or lost afterwards.
struct MailboxReport {
    long refused = 0;          // answered with an error by the server
    long lost = 0;             // sent without an answer, or never sent: not known to be there
    std::string refusedCodes;  // "ErrorQuotaExceeded: 2; ..."
    std::string failure;       // why the mailbox stopped taking items; "" when it did not
    std::string authentication;  // the HTTP authentication it logged on with ("NTLM")
    struct RefusedItem {
        std::string folder;  // the source FolderPath, as the folder saver names it
        uint32_t noteId = 0;
        std::string subject;
        std::string code;  // the server's response code
    };
    std::vector<RefusedItem> refusedItems;
};

class CStoreWriter {
public:
    CStoreWriter() = default;
    // Runs close().
    virtual ~CStoreWriter();
    CStoreWriter(const CStoreWriter&) = delete;
    CStoreWriter& operator=(const CStoreWriter&) = delete;

    // Creates a PST with a collision-free name from `path`, attaches it through Outlook and
    // finds and names it through the RDOSession. True when the store is ready as targetStore.
    bool createPst(const std::string& path);
    // Names of the MAPI profiles, empty names left out. True when at least one profile exists
    // (also when all of them have empty names). Leaves the session created, not logged on.
    bool listProfiles(std::vector<std::string>& list);
    // Logs the session (made by listProfiles) on to the mailbox of `userName` on `serverName`;
    // true when its default store is the target store. The password goes to the connection
    // and nowhere else.
    bool exchangeLogon(const std::string& serverName, const std::string& userName,
                       const std::string& password = {});
    // Why the last Exchange log-on failed, as the user reads it; "" after success.
    const std::string& logonFailure() const { return logonFailure_; }
    // Sends what the mailbox still holds and reads what became of the items. Never fails: a
    // failure is in the report.
    MailboxReport finishMailbox();
    // Stop, from the thread that asks for it: an Exchange mailbox ends a wait for its server's
    // back-off at once. Nothing for a PST.
    void abortMailbox();
    // Saves and releases the target store, releases the lists, logs the session off. Never fails.
    void close();

    // The path createPst used last, after the collision rule.
    const std::string& pstPath() const { return pstPath_; }
    // Why the last operation failed, for a log or a test; the user sees the save page's texts.
    const std::string& lastError() const { return lastError_; }

    outlook::DispatchPtr session;        // the RDOSession
    outlook::DispatchPtr profileList;    // the session's profile list
    outlook::DispatchPtr storeList;      // the session's store list
    outlook::DispatchPtr targetStore;    // where everything is written
    outlook::DispatchPtr currentFolder;  // the target folder last found or created
    std::set<int32_t> designatedFolders;  // default folder kinds given out in the target store
    std::atomic<int> abortFlag{0};       // 1 after Stop

private:
    bool attachThroughOutlook(const std::string& path);
    bool findAndNameStore(const std::string& path);
    // Makes the store session; false with lastError set when the component cannot be created.
    bool createSession();

    std::mutex abortMutex_;
    outlook::DispatchPtr abortTarget_;  // the Exchange mailbox store while logged on
    std::string pstPath_;
    std::string lastError_;
    std::string logonFailure_;
};

}  // namespace save
