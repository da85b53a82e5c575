/*
 * Owns at most one CStoreWriter; each open or listing call first discards the previous writer,
 * which closes its store, and then builds a fresh one.
 */
#include "save/store_target.h"

namespace save {

bool StoreTarget::openPstTarget(const std::string& folder, const std::string& baseName) {
    discard();
    writer_ = std::make_unique<CStoreWriter>();
    return writer_->createPst(joinPstPath(folder, baseName));
}

bool StoreTarget::listExchangeProfiles(std::vector<std::string>& profiles) {
    // Listing profiles also replaces the writer, so a following exchangeLogon works on this
    // session.
    discard();
    writer_ = std::make_unique<CStoreWriter>();
    return writer_->listProfiles(profiles);
}

bool StoreTarget::exchangeLogon(const std::string& serverName, const std::string& userName,
                                const std::string& password) {
    return writer_ && writer_->exchangeLogon(serverName, userName, password);
}

void StoreTarget::discard() { writer_.reset(); }

}  // namespace save
