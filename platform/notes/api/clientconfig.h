#pragma once
// The stand-in Notes client's configuration: its data folder and the Domino servers it knows.
// docs/notes-client.md describes the file.
#include <string>
#include <utility>
#include <vector>

#include "platform/notes/api/lnstatus.h"

namespace nsf {

struct ServerConfig {
    std::string name;       // "MAILSRV/ACME"
    std::string directory;  // folder of the server's databases
};

struct ClientConfig {
    std::string dataDirectory;
    std::vector<ServerConfig> servers;
    std::string source;  // the file read, "" for the defaults
};

// Finds and reads the configuration (explicit path, else OSTRIM_NOTES_CONFIG, else the XDG
// file, else defaults). Returns LNNOERROR, LNERR_CONFIG_UNREADABLE or LNERR_CONFIG_INVALID.
LNSTATUS loadClientConfig(const char* explicitPath, ClientConfig& config);

// A server of the configuration by name: exact, without regard to case, or in canonical form
// ("CN=MAILSRV/O=ACME"). Null when unknown.
const ServerConfig* findServer(const ClientConfig& config, std::string_view name);

}  // namespace nsf
