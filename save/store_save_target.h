/*
 * Adapts the main frame's StoreTarget to the SaveTarget interface the save road calls. Store-level
 * calls forward directly. Every call that goes through the current writer first checks that one
 * exists, and otherwise gives "", an empty MailboxReport, a null folder or no action, as after
 * discard() or a failed open.
 */
#pragma once
// The save road's target over the main frame's StoreTarget and the folder walk.
#include "save/save_road.h"
#include "save/store_target.h"
#include "save/target_folders.h"

namespace save {

class StoreSaveTarget : public SaveTarget {
public:
    bool openPstTarget(const std::string& folder, const std::string& baseName) override {
        return store_.openPstTarget(folder, baseName);
    }
    std::string pstPath() const override {
        return store_.writer() ? store_.writer()->pstPath() : std::string();
    }
    bool listExchangeProfiles(std::vector<std::string>& profiles) override {
        return store_.listExchangeProfiles(profiles);
    }
    bool exchangeLogon(const std::string& server, const std::string& user,
                       const std::string& password) override {
        return store_.exchangeLogon(server, user, password);
    }
    std::string exchangeLogonFailure() const override {
        return store_.writer() ? store_.writer()->logonFailure() : std::string();
    }
    MailboxReport finishMailbox() override {
        return store_.writer() ? store_.writer()->finishMailbox() : MailboxReport();
    }
    std::string lastError() const override {
        return store_.writer() ? store_.writer()->lastError() : std::string();
    }
    void discard() override { store_.discard(); }
    outlook::DispatchPtr openFolderPath(const notes::FolderPath& path) override {
        // With no writer, the road's saver receives a null folder.
        return store_.writer() ? save::openFolderPath(*store_.writer(), path) : nullptr;
    }
    void setAbort(int value) override {
        if (!store_.writer()) return;
        store_.writer()->abortFlag = value;
        // A nonzero value also calls abortMailbox on the writer; 0 only clears the flag.
        if (value) store_.writer()->abortMailbox();
    }

private:
    StoreTarget store_;
};

}  // namespace save
