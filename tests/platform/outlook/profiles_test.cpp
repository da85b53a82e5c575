/*
 * Tests ProfileRegistry, which keeps profiles, their store files and the name of a default profile
 * in one JSON file, and profileRegistryPath, which chooses that file from the environment. For
 * each test the fixture makes a fresh folder with mkdtemp and points the registry at a config
 * subfolder that does not exist yet, so the first write has to create it; TearDown deletes the
 * folder. The cases cover the first log-on making a profile, choosing by name and by default,
 * adding and dropping stores, and broken or unwritable files, which must raise ProfileError and
 * leave the old file as it was.
 */
#include "platform/outlook/profiles.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

using namespace outlook;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // registry reads it.
    std::ofstream(p, std::ios::binary) << text;
}

class Profiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX inside the buffer, so tmpl holds the created folder's name
        // afterwards.
        std::string tmpl = (fs::temp_directory_path() / "ostrim-profiles-XXXXXX").string();
        ASSERT_NE(nullptr, ::mkdtemp(tmpl.data()));
        dir_ = tmpl;
        file_ = dir_ / "config" / "mapi-profiles.json";
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path pst(const std::string& name) {
        fs::path p = dir_ / name;
        // The file is written so that the path exists on disk; the store tests below delete such
        // files to see them dropped.
        writeFile(p, "!BDN");
        return p;
    }
    size_t filesIn(const fs::path& folder) {
        size_t n = 0;
        for ([[maybe_unused]] auto& e : fs::directory_iterator(folder)) ++n;
        return n;
    }

    fs::path dir_;
    fs::path file_;
};

// Sets or clears environment variables for one scope.
class ScopedEnv {
public:
    // A null value unsets the variable; name_ keeps only the pointer, so the name must outlive the
    // object, as the string literals used here do.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

// The cases show the order of precedence: a non-empty OSTRIM_MAPI_PROFILES, then an absolute
// XDG_CONFIG_HOME, then HOME with .config; with none of the three set, the call throws.
TEST(ProfileRegistryPath, FollowsTheEnvironment) {
    struct Case {
        const char* own;
        const char* xdg;
        const char* home;
        const char* path;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"/srv/p.json", "/x", "/home/ann", "/srv/p.json"},
             {nullptr, "/x", "/home/ann", "/x/ostrim/mapi-profiles.json"},
             {"", "/x", "/home/ann", "/x/ostrim/mapi-profiles.json"},
             {nullptr, nullptr, "/home/ann", "/home/ann/.config/ostrim/mapi-profiles.json"},
             // A relative XDG_CONFIG_HOME is invalid and ignored (XDG Base Directory).
             {nullptr, "rel", "/home/ann", "/home/ann/.config/ostrim/mapi-profiles.json"},
         }) {
        SCOPED_TRACE(c.path);
        // The three guards end with each iteration and restore the variables before the next case
        // sets them.
        ScopedEnv own("OSTRIM_MAPI_PROFILES", c.own), xdg("XDG_CONFIG_HOME", c.xdg),
            home("HOME", c.home);
        EXPECT_EQ(c.path, profileRegistryPath());
    }
    ScopedEnv own("OSTRIM_MAPI_PROFILES", nullptr), xdg("XDG_CONFIG_HOME", nullptr),
        home("HOME", nullptr);
    EXPECT_THROW(profileRegistryPath(), ProfileError);
}

TEST_F(Profiles, FirstLogonMakesTheOutlookProfile) {
    ProfileRegistry registry(file_.string());
    EXPECT_FALSE(registry.exists());
    EXPECT_TRUE(registry.profileNames().empty());
    EXPECT_FALSE(registry.exists()) << "listing profiles is not a log-on";

    // An empty name asks for the default; with no file yet, the log-on writes one holding a single
    // profile, named Outlook and without stores, and makes it the default.
    std::optional<Profile> profile = registry.logon("");
    ASSERT_TRUE(profile);
    EXPECT_EQ((Profile{"Outlook", {}}), *profile);
    EXPECT_TRUE(registry.exists());
    EXPECT_EQ(std::vector<std::string>{"Outlook"}, registry.profileNames());
    EXPECT_EQ("Outlook", registry.load().defaultProfile);
    // Masking with perms::all keeps only the permission bits, so the folder must be 0700: owner
    // read, write and search, nothing for group or others.
    EXPECT_EQ(fs::perms::owner_all, fs::status(file_.parent_path()).permissions() & fs::perms::all);

    ASSERT_TRUE(registry.addStore("", pst("a.pst").string()));
    EXPECT_EQ(std::vector<std::string>{(dir_ / "a.pst").string()},
              registry.logon("Outlook")->stores);
}

TEST_F(Profiles, FileWithoutProfilesMeansNoProfile) {
    fs::create_directories(file_.parent_path());
    // An existing file with no profiles, whether the list is empty or missing, yields no profile
    // and no change; a profile is only made when the file is absent.
    for (const char* text : {"{\"profiles\": []}", "{}"}) {
        SCOPED_TRACE(text);
        writeFile(file_, text);
        ProfileRegistry registry(file_.string());
        EXPECT_FALSE(registry.logon(""));
        EXPECT_FALSE(registry.logon("Outlook"));
        EXPECT_TRUE(registry.profileNames().empty());
        EXPECT_FALSE(registry.addStore("", "/x.pst"));
        EXPECT_EQ(text, readFile(file_)) << "log-on must not invent a profile";
    }
}

TEST_F(Profiles, ChoosesProfilesByNameAndDefault) {
    ProfileRegistry registry(file_.string());
    // The first profile has an empty name, which is allowed and is what the fallback cases expect.
    registry.save({{{"", {}}, {"Work", {}}, {"Home", {}}}, "Home"});
    struct Case {
        const char* defaultName;
        const char* asked;
        const char* got;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"Home", "", "Home"},
             {"Home", "Work", "Work"},
             {"Nobody", "", ""},  // a default that names no profile: the first one
             {"", "", ""},
             {"Home", "work", nullptr},  // names are exact
             {"Home", "Other", nullptr},
         }) {
        SCOPED_TRACE(std::string(c.defaultName) + "/" + c.asked);
        ProfileList list = registry.load();
        list.defaultProfile = c.defaultName;
        registry.save(list);
        std::optional<Profile> p = registry.logon(c.asked);
        ASSERT_EQ(c.got != nullptr, p.has_value());
        if (c.got) {
            EXPECT_EQ(c.got, p->name);
        }
    }
    // Names come back in file order, not sorted.
    EXPECT_EQ((std::vector<std::string>{"", "Work", "Home"}), registry.profileNames());
}

TEST_F(Profiles, StoresAttachOnceAndGoneFilesAreDropped) {
    ProfileRegistry registry(file_.string());
    std::string a = pst("a.pst").string(), b = pst("b.pst").string(), c = pst("c.pst").string();
    registry.save({{{"Outlook", {}}, {"Other", {c}}}, "Outlook"});
    ASSERT_TRUE(registry.addStore("", a));
    ASSERT_TRUE(registry.addStore("Outlook", b));
    // Adding a store the profile already has succeeds without a second entry, so the list stays a
    // then b; an unknown profile gives false.
    ASSERT_TRUE(registry.addStore("Outlook", a));
    EXPECT_FALSE(registry.addStore("Missing", a));
    EXPECT_EQ((std::vector<std::string>{a, b}), registry.logon("")->stores);

    fs::remove(a);
    fs::remove(c);
    // After a and c are deleted, the log-on drops a from the default profile and writes that back,
    // while c stays listed under Other.
    EXPECT_EQ((std::vector<std::string>{b}), registry.logon("")->stores);
    ProfileList after = registry.load();
    EXPECT_EQ((std::vector<std::string>{b}), after.profiles[0].stores);
    EXPECT_EQ((std::vector<std::string>{c}), after.profiles[1].stores)
        << "only the profile logged on to is tidied";

    EXPECT_TRUE(registry.removeStore("", b));
    EXPECT_FALSE(registry.removeStore("", b));
    EXPECT_TRUE(registry.logon("")->stores.empty());
}

TEST_F(Profiles, BrokenFileIsReportedAndKept) {
    fs::create_directories(file_.parent_path());
    // The texts cover empty input, truncated JSON, a top level that is no object, and profiles,
    // names, stores or the default that are missing or of the wrong type.
    for (const char* text : {
             "",
             "{\"profiles\": [",
             "[]",
             "{\"profiles\": {}}",
             "{\"profiles\": [{\"stores\": []}]}",
             "{\"profiles\": [{\"name\": 5}]}",
             "{\"profiles\": [{\"name\": \"a\", \"stores\": [{\"file\": \"x\"}]}]}",
             "{\"profiles\": [{\"name\": \"a\", \"stores\": \"x\"}]}",
             "{\"defaultProfile\": 3, \"profiles\": []}",
         }) {
        SCOPED_TRACE(text);
        writeFile(file_, text);
        ProfileRegistry registry(file_.string());
        try {
            registry.logon("");
            ADD_FAILURE() << "no error";
        } catch (const ProfileError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(file_.string())) << e.what();
            EXPECT_NE(std::string::npos, std::string(e.what()).find("broken")) << e.what();
        }
        EXPECT_THROW(registry.profileNames(), ProfileError);
        EXPECT_THROW(registry.addStore("", "/a.pst"), ProfileError);
        EXPECT_EQ(text, readFile(file_)) << "a broken file is never replaced";
    }
}

TEST_F(Profiles, WriteFailureLeavesTheOldFileWhole) {
    ProfileRegistry registry(file_.string());
    ProfileList before{{{"Outlook", {"/keep.pst"}}}, "Outlook"};
    registry.save(before);
    std::string text = readFile(file_);

    // A file too large for RLIMIT_FSIZE fails its write; the rename never happens.
    struct sigaction ignore {
    }, old{};
    // Writing a file past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; with the
    // signal ignored the write fails with an error instead, which the registry must report as
    // ProfileError.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    rlimit limit{}, saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    limit = saved;
    // 16 bytes is less than the new file needs with a 200-character store path in it.
    limit.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The limit and the handler are restored straight after, so the reads and checks below run
    // without them.
    EXPECT_THROW(registry.addStore("", std::string(200, 'x') + ".pst"), ProfileError);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_EQ(text, readFile(file_));
    EXPECT_EQ(1u, filesIn(file_.parent_path())) << "no temporary file is left behind";
    EXPECT_EQ(before, registry.load());

    // A folder in the path that is a regular file.
    fs::path blocked = dir_ / "plain-file";
    writeFile(blocked, "x");
    ProfileRegistry through((blocked / "mapi-profiles.json").string());
    EXPECT_THROW(through.logon(""), ProfileError);
    EXPECT_THROW(through.save(before), ProfileError);
}
