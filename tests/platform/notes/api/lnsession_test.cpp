/*
 * Tests the LN session: finding its configuration through an explicit path, the
 * OSTRIM_NOTES_CONFIG variable or defaults under HOME, per-thread initialization, listing servers
 * and their databases, confining server paths to the server folder, and turning files that cannot
 * be opened into statuses or thrown LNSTATUS values. ScopedEnv changes one environment variable
 * for a scope and then restores it, so tests can steer the lookup without affecting each other.
 * Tests built on LNTest use its session and the paths in its fx member.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "ln_fixture.h"

using namespace nsftest;

namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // Remembers the variable's earlier value, if it had one, before overwriting it. A null value
    // unsets the variable, so a test can hide a variable as well as set it. The name is kept only
    // as a pointer, so it must outlive the object; callers here pass literals.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // Puts back the earlier value, or unsets the variable if it had none, so each scope leaves the
    // environment as it found it.
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Initializes a throwaway session with the given configuration path and terminates it at once,
// even when initialization failed, so every case starts with no live session. Only the status from
// Initialize is returned.
LNSTATUS initializeWith(const char* path) {
    LNNotesSession s;
    LNSTATUS status = s.Initialize(300, 0, nullptr, true, path);
    s.Term(0);
    return status;
}

}  // namespace

TEST(Session, ConfigurationIsFoundOrFailsClearly) {
    std::string dir = scratchDir("config");
    auto write = [&](const char* name, const char* content) {
        std::string path = dir + "/" + name;
        writeAll(path, base::asBytes(content));
        return path;
    };
    struct Case { std::string path; LNSTATUS status; };
    // Each case pairs a path with the status Initialize must give. twice.json is refused although
    // its two names differ in letter case, so server names match regardless of case. A folder
    // given as the path counts as unreadable, not invalid.
    for (const Case& c : std::initializer_list<Case>{
             {write("good.json", R"({"servers": [{"name": "A/B", "directory": "x"}]})"), LNNOERROR},
             {write("empty-object.json", "{}"), LNNOERROR},
             {dir + "/missing.json", LNERR_CONFIG_UNREADABLE},
             {dir, LNERR_CONFIG_UNREADABLE},
             {write("syntax.json", "{\"servers\": ["), LNERR_CONFIG_INVALID},
             {write("array.json", "[]"), LNERR_CONFIG_INVALID},
             {write("unknown-key.json", R"({"dataDir": "x"})"), LNERR_CONFIG_INVALID},
             {write("server-no-dir.json", R"({"servers": [{"name": "A/B"}]})"),
              LNERR_CONFIG_INVALID},
             {write("twice.json", R"({"servers": [{"name": "A/B", "directory": "x"},
                                                  {"name": "a/b", "directory": "y"}]})"),
              LNERR_CONFIG_INVALID},
         }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.status, initializeWith(c.path.c_str()));
        // Declared inside the loop, so the variable is restored after each case. With a null path,
        // Initialize must reach the same file through the variable and give the same status.
        ScopedEnv env("OSTRIM_NOTES_CONFIG", c.path.c_str());
        EXPECT_EQ(c.status, initializeWith(nullptr)) << "the same through OSTRIM_NOTES_CONFIG";
    }
}

TEST(Session, FreshMachineNeedsNoConfiguration) {
    std::string dir = scratchDir("fresh");
    // Every variable that could redirect the lookup is cleared, and HOME points to an empty
    // scratch folder. What is tested is therefore the defaults derived from HOME: a data folder
    // under .local/share and no servers.
    ScopedEnv env("OSTRIM_NOTES_CONFIG", nullptr);
    ScopedEnv home("HOME", dir.c_str());
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    LNNotesSession s;
    ASSERT_EQ(LNNOERROR, s.Initialize());
    EXPECT_EQ(dir + "/.local/share/ostrim/notes", text(s.GetDataDirectory()));
    LNText servers;
    EXPECT_EQ(LNNOERROR, s.GetServerNames(&servers));
    EXPECT_EQ(0, servers.GetCount());
    s.Term(0);

    // A file in the XDG folder is read.
    std::filesystem::create_directories(dir + "/.config/ostrim");
    // With XDG_CONFIG_HOME unset, the file is looked for under HOME/.config. The same session
    // object is initialized again after Term.
    writeAll(dir + "/.config/ostrim/notes.json", base::asBytes(R"({"dataDirectory": "/d"})"));
    ASSERT_EQ(LNNOERROR, s.Initialize());
    EXPECT_EQ("/d", text(s.GetDataDirectory()));
    s.Term(0);
}

TEST_F(LNTest, CallsNeedTheSessionOnTheirThread) {
    LNDatabase db;
    LNSTATUS onWorker = 0, afterInit = 1;
    // A session object made on a thread that has not called InitThread cannot open a database;
    // after InitThread the same call succeeds. The results are read only after join.
    std::thread worker([&] {
        LNNotesSession mine;
        onWorker = mine.GetDatabase(fx.localPath.c_str(), &db);
        mine.InitThread();
        afterInit = mine.GetDatabase(fx.localPath.c_str(), &db);
        mine.TermThread();
    });
    worker.join();
    EXPECT_EQ(LNERR_SESSION_NOT_INITIALIZED, onWorker);
    EXPECT_EQ(LNNOERROR, afterInit);
    // Once the fixture's session is terminated, a database call and even InitThread report the
    // session as not initialized.
    session.Term(0);
    EXPECT_EQ(LNERR_SESSION_NOT_INITIALIZED, session.GetDatabase(fx.localPath.c_str(), &db));
    EXPECT_EQ(LNERR_SESSION_NOT_INITIALIZED, session.InitThread());
}

TEST_F(LNTest, ServersListTheirDatabases) {
    LNText servers;
    // The fixture configures two servers; GetText joins their names with semicolons, in the order
    // checked here.
    ASSERT_EQ(LNNOERROR, session.GetServerNames(&servers));
    LNString joined;
    servers.GetText(&joined);
    EXPECT_EQ("MAILSRV/ACME;GONE/ACME", text(joined));

    LNDatabaseArray dbs;
    // MAILSRV/ACME must list three databases. Each one opens, gives its path relative to the
    // server folder and its bare file name, and reports the server it came from.
    ASSERT_EQ(LNNOERROR, session.GetDatabases(&dbs, "MAILSRV/ACME", "", 5));
    ASSERT_EQ(3, dbs.GetCount());
    std::vector<std::string> paths, names;
    for (LNINT i = 0; i < dbs.GetCount(); ++i) {
        LNDatabase db = dbs[i];
        EXPECT_EQ(LNNOERROR, db.Open());
        paths.push_back(text(db.GetFilepath()));
        names.push_back(text(db.GetFilename()));
        EXPECT_EQ("MAILSRV/ACME", text(db.GetServer()));
        db.Close();
    }
    EXPECT_EQ((std::vector<std::string>{"mail/asmith.nsf", "mail/jdoe.nsf", "names.nsf"}), paths);
    EXPECT_EQ((std::vector<std::string>{"asmith.nsf", "jdoe.nsf", "names.nsf"}), names);

    // GONE/ACME appears in the server list yet is unreachable, while OTHER/ACME is not configured
    // at all; the two give different statuses.
    EXPECT_EQ(LNERR_SERVER_UNREACHABLE, session.GetDatabases(&dbs, "GONE/ACME"));
    EXPECT_EQ(LNERR_SERVER_UNKNOWN, session.GetDatabases(&dbs, "OTHER/ACME"));
}

TEST_F(LNTest, ServerPathsStayInsideTheServerFolder) {
    struct Case { const char* server; const char* path; LNSTATUS status; };
    // Backslashes count as separators, and both the canonical CN=/O= form and a lowercase name
    // select the same server. Paths that climb out with "..", absolute paths and the empty path
    // are refused.
    for (const Case& c : std::initializer_list<Case>{
             {"MAILSRV/ACME", "mail\\jdoe.nsf", LNNOERROR},
             {"CN=MAILSRV/O=ACME", "mail/jdoe.nsf", LNNOERROR},
             {"mailsrv/acme", "names.nsf", LNNOERROR},
             {"MAILSRV/ACME", "..\\data\\local.nsf", LNERR_INVALID_SERVER_PATH},
             {"MAILSRV/ACME", "mail/../../data/local.nsf", LNERR_INVALID_SERVER_PATH},
             {"MAILSRV/ACME", "/etc/passwd", LNERR_INVALID_SERVER_PATH},
             {"MAILSRV/ACME", "", LNERR_INVALID_SERVER_PATH},
             {"NOPE/ACME", "names.nsf", LNERR_SERVER_UNKNOWN},
         }) {
        SCOPED_TRACE(std::string(c.server) + " " + c.path);
        LNDatabase db;
        LNSTATUS status = session.GetDatabase(c.path, &db, c.server);
        EXPECT_EQ(c.status, status);
        if (status == LNNOERROR) {
            EXPECT_EQ(LNNOERROR, db.Open());
            EXPECT_EQ("Local mail", text(db.GetTitle()));
        }
    }
    LNDatabase relative;
    ASSERT_EQ(LNNOERROR, session.GetDatabase("local.nsf", &relative));
    EXPECT_EQ(LNNOERROR, relative.Open()) << "local relative paths start in the data folder";
}

TEST_F(LNTest, OpeningBadFilesGivesNotesStatuses) {
    writeAll(fx.dir + "/junk.nsf", base::Bytes(300, 'j'));
    struct Case { std::string path; LNSTATUS status; };
    // GetDatabase accepts any path. A problem with the file shows up only at Open, and the handle
    // stays closed after the failure. The fixture's configuration file serves as a real file that
    // is not a database.
    for (const Case& c : std::initializer_list<Case>{
             {fx.dir + "/none.nsf", LNERR_FILE_NOT_FOUND},
             {fx.dir + "/srv", LNERR_FILE_IS_FOLDER},
             {fx.dir + "/junk.nsf", LNERR_NOT_A_DATABASE},
             {fx.configPath, LNERR_NOT_A_DATABASE},
         }) {
        SCOPED_TRACE(c.path);
        LNDatabase db;
        ASSERT_EQ(LNNOERROR, session.GetDatabase(c.path.c_str(), &db));
        EXPECT_EQ(c.status, db.Open());
        EXPECT_FALSE(db.IsOpen());
        // With throw-all-errors on, the same failure arrives as a thrown LNSTATUS instead of a
        // return value. It is switched off again so that later cases and tests get return
        // statuses.
        LNSetThrowAllErrorsGlobal(true);
        try {
            db.Open();
            ADD_FAILURE() << "no exception";
        } catch (LNSTATUS status) {
            EXPECT_EQ(c.status, status);
        }
        LNSetThrowAllErrorsGlobal(false);
    }
}
