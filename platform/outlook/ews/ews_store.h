#pragma once
// The store, folder and item-list objects of an Exchange mailbox, as LogonExchangeMailbox hands
// them out. Items are the stand-in's RDOMail objects, built in a scratch store with the same
// DISPID table as a PST's, and sent to the mailbox when they are saved.
#include "platform/outlook/dispatch.h"
#include "platform/outlook/ews/ews_client.h"

namespace outlook::ews {

// Logs on to the mailbox (reading its folder root) and returns its store object. Throws
// AutomationError: MAPI_E_LOGON_FAILED when the server refused the user name or password,
// MAPI_E_NETWORK_ERROR when it cannot be reached or answers with an error.
DispatchPtr openExchangeStore(Settings settings);

}  // namespace outlook::ews
