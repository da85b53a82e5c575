#pragma once
// The main frame's part of the target: it holds at most one store writer and replaces it for
// every source file.
#include <memory>
#include <string>
#include <vector>

#include "save/store_writer.h"

namespace save {

class StoreTarget {
public:
    // Discards the current writer, makes a new one and creates the PST
    // folder + "/" + baseName + ".pst" (with the collision rule). True when it is ready.
    bool openPstTarget(const std::string& folder, const std::string& baseName);
    // Discards the current writer, makes a new one and lists the MAPI profiles.
    bool listExchangeProfiles(std::vector<std::string>& profiles);
    // Logs the current writer on to an Exchange mailbox; false without a writer.
    bool exchangeLogon(const std::string& serverName, const std::string& userName,
                       const std::string& password = {});
    // Closes and deletes the current writer.
    void discard();

    CStoreWriter* writer() const { return writer_.get(); }

private:
    std::unique_ptr<CStoreWriter> writer_;
};

}  // namespace save
