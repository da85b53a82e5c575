#pragma once
// MAPI profiles, kept in a small JSON registry file in place of the Windows registry:
//
//   {"defaultProfile": "Outlook",
//    "profiles": [{"name": "Outlook", "stores": [{"path": "/home/ann/mail.pst"}]}]}
//
// The file lives at $OSTRIM_MAPI_PROFILES if set, else $XDG_CONFIG_HOME/ostrim/mapi-profiles.json,
// else ~/.config/ostrim/mapi-profiles.json. No file means Outlook has never started: the first
// log-on creates it with one profile "Outlook", as Outlook's first start does. A file that lists
// no profile means the machine has no profile, and log-on fails.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace outlook {

// The registry file cannot be read, is not a profile file, or cannot be written. The text
// names the file and what is wrong with it.
class ProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Profile {
    std::string name;
    std::vector<std::string> stores;  // PST file paths, in the order they were attached
    bool operator==(const Profile&) const = default;
};

struct ProfileList {
    std::vector<Profile> profiles;
    std::string defaultProfile;  // a name in `profiles`; otherwise the first profile is default
    bool operator==(const ProfileList&) const = default;

    // The default profile, or null when there is none.
    const Profile* defaultOne() const;
    // The profile named `name` ("" = the default profile), or null. The first of equal names wins.
    Profile* find(std::string_view name);
};

// Name of the profile the first log-on creates.
inline constexpr const char* kFirstProfileName = "Outlook";

// Where the registry file is, from the environment (see the top of this file).
// Throws ProfileError when neither a configuration folder nor HOME is known.
std::string profileRegistryPath();

// One registry file. Each operation reads the file afresh and writes it back whole and
// atomically (a temporary file in the same folder, then rename), so that a crash never leaves
// half a file. Operations of one process are serialised; another process writing at the same
// moment is not guarded against (Outlook's own profiles have the same limit).
class ProfileRegistry {
public:
    explicit ProfileRegistry(std::string path);
    ProfileRegistry();  // at profileRegistryPath()

    const std::string& path() const { return path_; }
    bool exists() const;

    // The file's content; no file gives an empty list. Throws ProfileError.
    ProfileList load() const;
    // Writes the whole file; makes its folder (mode 0700) if needed. Throws ProfileError.
    void save(const ProfileList& list) const;

    // Profile names in file order, as a profile list counts them; no file gives none.
    std::vector<std::string> profileNames() const;

    // Creates the file with the first profile when there is none, as Outlook's first start does;
    // an existing file is left as it is, even one that lists no profile.
    void ensureFirstProfile();

    // Log-on to `name` ("" = the default profile). Creates the file with the first profile when
    // there is none. Stores whose file has gone are dropped from the profile (and the file is
    // rewritten). Returns the profile with the stores that remain, or nothing when the file
    // lists no such profile.
    std::optional<Profile> logon(std::string_view name);

    // Attaches a PST path to profile `name` ("" = the default) unless it is attached already.
    // Returns false when there is no such profile.
    bool addStore(std::string_view name, const std::string& pstPath);

    // Detaches a PST path from profile `name`; returns whether it was attached.
    bool removeStore(std::string_view name, const std::string& pstPath);

private:
    std::string path_;
};

}  // namespace outlook
