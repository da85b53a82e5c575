/*
 * Loads the Notes client settings, a data folder and a list of named servers with folders, from a
 * JSON file. loadClientConfig picks the file and sets the defaults. parse checks the JSON strictly
 * and resolves relative folders against the file's own folder. findServer compares abbreviated
 * names without regard to case, which parse also uses to refuse duplicates.
 */
#include "platform/notes/api/clientconfig.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/base/text.h"

namespace nsf {
namespace fs = std::filesystem;
namespace {

std::string homeDir() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

std::string xdgDir(const char* variable, const char* fallback) {
    const char* v = std::getenv(variable);
    // Only an absolute value is taken; a relative or empty one falls back to a folder under HOME.
    if (v && *v == '/') return v;
    return homeDir() + "/" + fallback;
}

// "CN=MAILSRV/OU=Sales/O=ACME" -> "MAILSRV/Sales/ACME", the abbreviated form Notes shows.
std::string abbreviate(std::string_view name) {
    std::string out;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        // Only a label of at most two characters before "=" is stripped, as in CN=, OU= or O=; a
        // part such as "Dept=x" stays whole.
        if (size_t eq = part.find('='); eq != std::string_view::npos && eq <= 2)
            part = part.substr(eq + 1);
        if (!out.empty() || start) out += '/';
        out += part;
        start = end + 1;
    }
    return out;
}

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

LNSTATUS parse(const std::string& path, ClientConfig& config) {
    std::ifstream in(path, std::ios::binary);
    // A directory counts as unreadable rather than as invalid JSON.
    if (!in || fs::is_directory(path)) return LNERR_CONFIG_UNREADABLE;
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception&) {
        // bad() tells a failed read of the stream apart from text that is not JSON.
        return in.bad() ? LNERR_CONFIG_UNREADABLE : LNERR_CONFIG_INVALID;
    }
    fs::path base = fs::path(path).parent_path();
    auto resolve = [&](const std::string& dir) {
        fs::path p(dir);
        // For a file at /etc/ostrim/notes.json, "data" resolves to /etc/ostrim/data and "../data"
        // to /etc/data.
        return (p.is_absolute() ? p : base / p).lexically_normal().string();
    };
    if (!j.is_object()) return LNERR_CONFIG_INVALID;
    for (auto& [key, value] : j.items())
        if (key != "dataDirectory" && key != "servers") return LNERR_CONFIG_INVALID;
    if (j.contains("dataDirectory")) {
        const auto& d = j["dataDirectory"];
        if (!d.is_string() || d.get<std::string>().empty()) return LNERR_CONFIG_INVALID;
        config.dataDirectory = resolve(d.get<std::string>());
    }
    if (j.contains("servers")) {
        if (!j["servers"].is_array()) return LNERR_CONFIG_INVALID;
        for (const auto& s : j["servers"]) {
            if (!s.is_object() || s.size() != 2 || !s.contains("name") ||
                !s.contains("directory") || !s["name"].is_string() || !s["directory"].is_string())
                return LNERR_CONFIG_INVALID;
            std::string name = s["name"], dir = s["directory"];
            // findServer sees the servers already added, so "CN=A/O=B" after "a/b" is refused as a
            // duplicate.
            if (name.empty() || dir.empty() || findServer(config, name))
                return LNERR_CONFIG_INVALID;
            config.servers.push_back({name, resolve(dir)});
        }
    }
    config.source = path;
    return LNNOERROR;
}

}  // namespace

const ServerConfig* findServer(const ClientConfig& config, std::string_view name) {
    std::string wanted = abbreviate(name);
    for (const ServerConfig& s : config.servers)
        if (sameText(abbreviate(s.name), wanted)) return &s;
    return nullptr;
}

LNSTATUS loadClientConfig(const char* explicitPath, ClientConfig& config) {
    config = ClientConfig{};
    // The default is set before parsing, so a file without dataDirectory keeps it.
    config.dataDirectory = xdgDir("XDG_DATA_HOME", ".local/share") + "/ostrim/notes";
    // An explicit path comes before OSTRIM_NOTES_CONFIG, which comes before the user's file; with
    // none of them the defaults stand, with no error and no source.
    if (explicitPath && *explicitPath) return parse(explicitPath, config);
    if (const char* env = std::getenv("OSTRIM_NOTES_CONFIG"); env && *env)
        return parse(env, config);
    std::string user = xdgDir("XDG_CONFIG_HOME", ".config") + "/ostrim/notes.json";
    std::error_code ec;
    // An error while checking for the file counts as the file being absent.
    if (fs::exists(user, ec)) return parse(user, config);
    return LNNOERROR;
}

}  // namespace nsf
