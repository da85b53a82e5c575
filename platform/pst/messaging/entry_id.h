#pragma once
// Entry IDs and search keys as a PST store and Outlook write them.
#include <optional>
#include <string>

#include "platform/base/bytes.h"
#include "platform/pst/ltp/prop_value.h"
#include "platform/pst/ndb/node_data.h"

namespace pst {

// An object's entry ID inside a PST: rgbFlags (4 zero bytes), the store's record key (its
// provider UID) and the object's NID. MS-PST 2.4.3.2
base::Bytes storeEntryId(const Guid& storeRecordKey, Nid nid);
// The NID of an entry ID of this store; nullopt for another store's or a malformed one.
std::optional<Nid> nidFromEntryId(base::ByteView entryId, const Guid& storeRecordKey);

// A one-off entry ID (MS-OXCDATA 2.2.5.1): a recipient that is not in an address book, with
// display name, address type and address as Unicode strings.
base::Bytes oneOffEntryId(const std::string& displayName, const std::string& addressType,
                          const std::string& address);

// PidTagSearchKey of a recipient: "TYPE:ADDRESS" in upper case, with a terminating zero.
base::Bytes addressSearchKey(const std::string& addressType, const std::string& address);

// 16 random bytes, for record keys, search keys and provider UIDs.
Guid randomGuid();

}  // namespace pst
