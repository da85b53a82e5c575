#pragma once
// The stand-in's automation objects: "Outlook.Application" (GetNamespace("MAPI"), Logon,
// AddStore, Logoff, Quit) and "Redemption.RDOSession" (profiles, log-on, stores, folders, items,
// attachments) over the PST library. ClassRegistry::global() registers both on first use.
// docs/outlook-standin.md describes each member; object_dispids.h and dispid_table.h number them.
#include "platform/outlook/object_registry.h"

namespace outlook {

inline constexpr const char* kOutlookProgId = "Outlook.Application";
inline constexpr const char* kRdoSessionProgId = "Redemption.RDOSession";

DispatchPtr makeOutlookApplication();
DispatchPtr makeRdoSession();

// Registers the two ProgIDs in `registry`.
void registerStandInClasses(ClassRegistry& registry);

}  // namespace outlook
