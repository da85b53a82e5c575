/*
 * Tests the ostrim-cli commands against the demo mailbox and the server configuration in the
 * samples directory. Most tests go through runInProcess, which calls the same run entry point as
 * the program, with string streams in place of the real ones. They compare the exit code, standard
 * output and standard error exactly. One test calls the command functions directly with the stop
 * flag already set, and the last runs the built binary through the shell. The fixture sets the
 * time zone to UTC so that formatted dates match, and it needs the sample database to exist. The
 * checked exit codes are 0 for success, 1 for failure, 2 for a usage error and kStopped for an
 * interrupted command.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/scratch.h"
#include "tests/tools/ostrim-cli/run_in_process.h"
#include "tools/ostrim-cli/commands.h"

namespace ostrimcli {
namespace {

// OSTRIM_BINARY_DIR is a compile-time macro; the sample database and notes.json live in its
// samples directory.
const std::string kSamples = std::string(OSTRIM_BINARY_DIR) + "/samples";
const std::string kDemo = kSamples + "/demo.nsf";
const std::string kServers = kSamples + "/notes.json";

// Gives each test its own scratch directory, keyed by the test's name, as a string path for
// building command arguments.
std::string scratch(const std::string& name) {
    return testsupport::freshScratchDir("ostrim-cli", name).string();
}

// Reads a whole file as bytes; it is used on the files that the shell redirected the program's
// output into.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // tzset makes the C library re-read TZ, so times such as "03/15/2008 03:04:05 PM" come out
        // the same on every machine.
        setenv("TZ", "UTC", 1);
        tzset();
        // Failing here stops every fixture test with a message naming the build target, instead of
        // each test failing on its own.
        ASSERT_TRUE(std::filesystem::exists(kDemo)) << "the samples target builds " << kDemo;
    }
};

TEST(CliText, EscapedFields) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    // Backslash is doubled, tab and CR/LF become their two-character escapes, non-ASCII UTF-8
    // passes through unchanged, and empty stays empty. The "\\n" case checks that a literal
    // backslash-n stays distinct from an escaped newline.
    for (const Case& c : std::initializer_list<Case>{
             {"plain", "plain"},
             {"a\tb", "a\\tb"},
             {"plan.txt Size :43 \r\n", "plan.txt Size :43 \\r\\n"},
             {"Projects\\Alpha", "Projects\\\\Alpha"},
             {"\\n", "\\\\n"},
             {"Grüße €", "Grüße €"},
             {"", ""},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.escaped, escapeField(c.text));
    }
}

TEST(CliText, FolderPathArgumentGetsItsBackslash) {
    struct Case {
        const char* given;
        const char* path;
    };
    // A trailing backslash is added only when one is missing, so both spellings of ($Inbox) give
    // the same path; an empty argument gives a lone backslash.
    for (const Case& c : std::initializer_list<Case>{
             {"($Inbox)", "($Inbox)\\"},
             {"($Inbox)\\", "($Inbox)\\"},
             {"Projects\\Alpha", "Projects\\Alpha\\"},
             {"", "\\"},
         }) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(c.path, folderPathArgument(c.given));
    }
}

TEST_F(CliTest, FoldersOfTheDemoMailbox) {
    // With -q the summary line on standard error is suppressed, so err must be empty.
    Result r = runInProcess({"-q", "folders", kDemo});
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_EQ(
        "($Inbox)\\\n($Sent)\\\n($Drafts)\\\n($All)\\\n($Meetings)\\\n($ToDo)\\\n"
        "By Diary Date\\\nMy Contacts\\\n($Follow-Up)\\\n($JunkMail)\\\n($Trash)\\\n"
        "Projects\\\nProjects\\Alpha\\\nProjects\\Alpha\\2008\\\nArchive\\\n",
        r.out);
    EXPECT_EQ("", r.err);

    // Without -q the summary goes to standard error. --all-views adds the two calendar views,
    // raising the count from 15 to 17 folders.
    Result all = runInProcess({"folders", "--all-views", "--long", kDemo});
    EXPECT_EQ(0, all.code);
    EXPECT_NE(std::string::npos, all.out.find("($Calendar)\\\t3\t1\n"));
    EXPECT_NE(std::string::npos, all.out.find("($Calendar) Old\\\t1\t0\n"));
    // find returning 0 asserts that the Inbox line comes first, not merely that it appears.
    EXPECT_EQ(0u, all.out.find("($Inbox)\\\t8\t9\n"));
    EXPECT_EQ("17 folders, 36 entries\n", all.err);
}

TEST_F(CliTest, ItemsOfAFolderEscapedOnePerLine) {
    // Both spellings of the folder name must give identical output, because the argument is
    // normalised by folderPathArgument.
    for (const char* folder : {"($Inbox)", "($Inbox)\\"}) {
        SCOPED_TRACE(folder);
        Result r = runInProcess({"items", kDemo, folder});
        EXPECT_EQ(0, r.code) << r.err;
        std::istringstream lines(r.out);
        std::string first;
        std::getline(lines, first);
        EXPECT_EQ(
            "Bob Meyer\tWelcome to the team\t03/15/2008 03:04:05 PM\t1157\t"
            "plan.txt Size :43 \\r\\nlogo.png Size :70 \\r\\n\t2\t2102",
            first);
        // Nine newline characters mean nine items, which agrees with the "9 items" summary below.
        EXPECT_EQ(9, std::count(r.out.begin(), r.out.end(), '\n'));
        EXPECT_NE(std::string::npos, r.out.find("\tQuarterly report  figures\t"));
        EXPECT_EQ("9 items\n", r.err);
    }
    // The nested path reaches the deepest folder. The first row has no attachments, so its
    // attachment field is empty between two tabs.
    Result kinds = runInProcess({"-q", "items", kDemo, "Projects\\Alpha\\2008"});
    EXPECT_EQ(0, kinds.code);
    EXPECT_EQ(
        "Dieter Novak\tProject Alpha kickoff\t04/02/2008 08:15:00 AM\t304\t\t2\t2130\n"
        "Bob Meyer\tDesign review\t03/18/2008 06:00:00 PM\t447\tagenda.txt Size :25 \\r\\n\t3"
        "\t2142\n",
        kinds.out);
}

TEST_F(CliTest, ServersAndTheirFiles) {
    // --notes-config comes before the command name and points at the JSON server list.
    Result servers = runInProcess({"--notes-config", kServers, "servers"});
    EXPECT_EQ(0, servers.code) << servers.err;
    EXPECT_EQ("MAILSRV/ACME\n", servers.out);

    Result files = runInProcess({"--notes-config", kServers, "server-files", "MAILSRV/ACME"});
    EXPECT_EQ(0, files.code) << files.err;
    // Each line holds the server path with forward slashes, then the file name, separated by a
    // tab.
    EXPECT_EQ("mail/alee.nsf\talee.nsf\nmail/asmith.nsf\tasmith.nsf\nmail/jdoe.nsf\tjdoe.nsf\n",
              files.out);

    // The database path is given with a backslash, while server-files lists it with a forward
    // slash; both forms are accepted.
    Result onServer = runInProcess({"-q", "--notes-config", kServers, "items", "--server",
                                    "MAILSRV/ACME", "mail\\jdoe.nsf", "($Inbox)"});
    EXPECT_EQ(0, onServer.code) << onServer.err;
    EXPECT_FALSE(onServer.out.empty());
}

TEST_F(CliTest, UnreadableServerFilesAreNamedAndTheOthersListed) {
    // The server's "directory" is resolved relative to the config file, so the srv tree is built
    // beside notes.json.
    std::string dir = scratch("unreadable-server-file");
    std::filesystem::create_directories(dir + "/srv/mail");
    std::filesystem::copy_file(kDemo, dir + "/srv/mail/ann.nsf");
    std::ofstream(dir + "/srv/mail/broken.nsf") << "not a database";
    std::ofstream(dir + "/notes.json")
        << R"({"servers": [{"name": "MAILSRV/ACME", "directory": "srv"}]})";
    Result r =
        runInProcess({"--notes-config", dir + "/notes.json", "server-files", "MAILSRV/ACME"});
    // One unreadable file makes the exit code 1, but the readable files are still listed on
    // standard output.
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("mail/ann.nsf\tann.nsf\n", r.out);
    EXPECT_EQ("ostrim-cli: Could not read: mail/broken.nsf\n", r.err);
}

TEST_F(CliTest, FailuresPrintTheErrorAndExitOne) {
    std::string dir = scratch("failures");
    std::string corrupt = dir + "/corrupt.nsf";
    std::ofstream(corrupt) << "not a database";
    std::string badConfig = dir + "/notes.json";
    std::ofstream(badConfig) << "{";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Every failure must exit 1, print nothing on standard output, and print one "ostrim-cli: "
    // line on standard error. The lowercase "($inbox)" case shows that folder lookup is
    // case-sensitive and reports the normalised path.
    for (const Case& c : std::vector<Case>{
             {{"folders", dir + "/missing.nsf"}, "ostrim-cli: File does not exist\n"},
             {{"folders", corrupt}, "ostrim-cli: File is not a Notes database\n"},
             {{"items", corrupt, "($Inbox)"}, "ostrim-cli: File is not a Notes database\n"},
             {{"items", kDemo, "($inbox)"},
              "ostrim-cli: no view or folder named \"($inbox)\\\" in " + kDemo + "\n"},
             {{"--notes-config", kServers, "server-files", "NOSUCH/ACME"},
              "ostrim-cli: Unable to find path to server\n"},
             {{"--notes-config", kServers, "folders", "--server", "MAILSRV/ACME", "../x.nsf"},
              "ostrim-cli: The database path is not valid on the server\n"},
             {{"--notes-config", badConfig, "servers"},
              "ostrim-cli: Unable to initlise lotus notes: The Notes client configuration file "
              "is not valid\n"},
         }) {
        // The last argument tells the cases apart in failure messages.
        SCOPED_TRACE(c.args.back());
        Result r = runInProcess(c.args);
        EXPECT_EQ(1, r.code);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(c.err, r.err);
    }
}

TEST_F(CliTest, UsageErrorsExitTwoAndHelpDocumentsEveryCommand) {
    // The cases are: no arguments, an unknown command, a missing folder, a missing path, an
    // unknown option, and a missing server name.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {},
             {"frobnicate"},
             {"items", kDemo},
             {"folders"},
             {"folders", kDemo, "--bogus"},
             {"server-files"},
         }) {
        Result r = runInProcess(args);
        EXPECT_EQ(2, r.code) << (args.empty() ? "" : args[0]);
        EXPECT_EQ("", r.out);
        EXPECT_FALSE(r.err.empty());
    }
    // Help goes to standard output with exit 0, unlike usage errors.
    Result help = runInProcess({"--help"});
    EXPECT_EQ(0, help.code);
    for (const char* command : {"folders", "items", "servers", "server-files"})
        EXPECT_NE(std::string::npos, help.out.find(command)) << command;
    Result itemsHelp = runInProcess({"items", "--help"});
    EXPECT_EQ(0, itemsHelp.code);
    EXPECT_NE(std::string::npos, itemsHelp.out.find("FOLDERPATH"));
}

// Ctrl-C sets the reader's stop flag; each command then ends with 130 after what it found.
TEST_F(CliTest, StoppedCommandsExitWith130) {
    notes::NotesReader reader;
    // The command functions need a started session, so the stop flag is set only after it.
    ASSERT_EQ(1, reader.startSession(kServers));
    reader.stopRequested = 1;
    std::ostringstream out, err;
    Terminal term{out, err};
    EXPECT_EQ(kStopped, runFolders(reader, {kDemo, "", false, false}, term));
    EXPECT_EQ(kStopped, runItems(reader, {kDemo, "($Inbox)", ""}, term));
    // Because the flag is set before any work, no command writes results; each one only reports
    // that it stopped.
    EXPECT_EQ(kStopped, runServerFiles(reader, "MAILSRV/ACME", term));
    EXPECT_EQ("", out.str());
    EXPECT_EQ("ostrim-cli: stopped\nostrim-cli: stopped\nostrim-cli: stopped\n", err.str());
}

// The built program: exit codes, and results and summaries on their own streams.
TEST_F(CliTest, TheProgramItself) {
    std::string dir = scratch("program");
    std::string tool = std::string(OSTRIM_BINARY_DIR) + "/bin/ostrim-cli";
    // Redirects the program's output to files in the scratch directory. The wait status from
    // system is decoded, and -1 stands for a program that did not exit normally.
    auto shell = [&](const std::string& args) {
        std::string cmd = tool + " " + args + " >" + dir + "/out 2>" + dir + "/err";
        int status = std::system(cmd.c_str());
        return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir + "/out"),
                      slurp(dir + "/err")};
    };
    // Paths are wrapped in single quotes so the shell passes them as one argument.
    Result ok = shell("folders '" + kDemo + "'");
    EXPECT_EQ(0, ok.code);
    EXPECT_EQ(0u, ok.out.find("($Inbox)\\\n"));
    // The default folders listing omits the two calendar views that the --all-views run above
    // includes: 15 folders against 17.
    EXPECT_EQ("15 folders, 35 entries\n", ok.err);
    Result missing = shell("items '" + dir + "/none.nsf' Inbox");
    EXPECT_EQ(1, missing.code);
    EXPECT_EQ("ostrim-cli: File does not exist\n", missing.err);
    // An empty argument list is a usage error.
    EXPECT_EQ(2, shell("").code);
    Result servers = shell("--notes-config '" + kServers + "' servers");
    EXPECT_EQ(0, servers.code);
    EXPECT_EQ("MAILSRV/ACME\n", servers.out);
}

}  // namespace
}  // namespace ostrimcli
