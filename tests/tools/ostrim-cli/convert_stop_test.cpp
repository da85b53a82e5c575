// Ctrl-C during `ostrim-cli convert`: the built binary is stopped mid-way through a synthetic
// mailbox and the PST it leaves is read back with pypff.
#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/tools/ostrim-cli/convert_proof.h"

namespace {

using namespace convertproof;

// A child process on a pseudo-terminal: its standard output and error both go to the terminal,
// so that it shows its progress as it does to a user, and are read as one stream of records
// (text between line feeds and carriage returns, without the erase-line sequence).
class TerminalChild {
public:
    TerminalChild(std::vector<std::string> args, const std::vector<std::string>& env) {
        int terminal = -1;
        if (openpty(&master_, &terminal, nullptr, nullptr, nullptr) != 0) return;
        termios mode{};
        tcgetattr(terminal, &mode);
        cfmakeraw(&mode);  // no "\r\n" for every "\n", no echo
        tcsetattr(terminal, TCSANOW, &mode);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(terminal, STDOUT_FILENO);
            dup2(terminal, STDERR_FILENO);
            close(terminal);
            close(master_);
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(terminal);
    }
    ~TerminalChild() {
        if (master_ >= 0) close(master_);
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0 && master_ >= 0; }
    // The next record; false once the child has closed the terminal.
    bool readRecord(std::string& record) {
        for (;;) {
            size_t end = buffered_.find_first_of("\r\n");
            if (end != std::string::npos) {
                record = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                for (size_t at; (at = record.find("\033[K")) != std::string::npos;)
                    record.erase(at, 3);
                if (record.empty()) continue;
                return true;
            }
            char chunk[4096];
            ssize_t n = read(master_, chunk, sizeof chunk);
            if (n > 0) {
                buffered_.append(chunk, size_t(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {  // EIO: every copy of the terminal's other end is closed
                record = buffered_;
                buffered_.clear();
                return !record.empty();
            }
        }
    }
    void interrupt() { kill(pid_, SIGINT); }
    // The exit status, -1 when the child did not exit normally.
    int wait() {
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    int status_ = -1;
    std::string buffered_;
};

size_t itemCount(const json& dump) {
    size_t n = 0;
    for (const auto& f : dump["folders"]) n += f["items"].size();
    return n;
}

// The entry count of ($Inbox) as `ostrim-cli folders --long` gives it.
size_t inboxEntries(const fs::path& nsf) {
    fs::path listing = nsf.string() + ".folders.txt";
    EXPECT_EQ(run(quote(kBin + "ostrim-cli") + " -q folders --long " + quote(nsf.string()) + " >" +
                  quote(listing.string())),
              0);
    std::istringstream in(readAll(listing));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("($Inbox)\\\t", 0) == 0)
            return std::stoul(line.substr(line.rfind('\t') + 1));
    ADD_FAILURE() << "no ($Inbox) in the folder list";
    return 0;
}

// Ctrl-C acts as Stop: the road ends with the aborted texts, exit 1, and the PST is a sound
// store that holds every item the run counted as written, and nothing else.
TEST(ConvertStop, CtrlCLeavesASoundPstWithWhatWasWritten) {
    fs::path dir = scratch("ctrl-c");
    fs::create_directories(dir / "tmp");
    const fs::path nsf = dir / "big.nsf";
    // Large enough that the run is still far from its end when the signal comes: the terminal
    // buffers what the child writes, so it may run some hundred items ahead of the reader.
    ASSERT_EQ(run(quote(kBin + "nsfgen") + " --synthetic 4000 --seed 3 -o " + quote(nsf.string()) +
                  " >/dev/null"),
              0);

    const fs::path report = dir / "report.json";
    TerminalChild child({kBin + "ostrim-cli", "convert", "--out-dir", (dir / "out").string(),
                         "--report", report.string(), nsf.string()},
                        {"TMPDIR=" + (dir / "tmp").string(), "TZ=UTC"});
    ASSERT_TRUE(child.started()) << "no pseudo-terminal or no process: " << std::strerror(errno);
    // The signal goes with the first item progress of the second folder: the first one,
    // ($Inbox), is then written whole, and the stop falls within the second, after that item.
    std::string output, record;
    bool interrupted = false;
    while (child.readRecord(record)) {
        output += record + "\n";
        if (!interrupted && record.rfind("Saving Folder 2 of ", 0) == 0 &&
            record.find("Saving Item ") != std::string::npos) {
            child.interrupt();
            interrupted = true;
        }
    }
    EXPECT_EQ(child.wait(), 1) << output;
    ASSERT_TRUE(interrupted) << output;

    const std::string aborted =
        "Process aborted by user , Click Next button to convert another file or click Exit "
        "button to close the software";
    EXPECT_NE(output.find("\n" + aborted + "\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("Saving Complete"), std::string::npos) << output;
    EXPECT_TRUE(emptyDir(dir / "tmp")) << "the run left files in its temporary folder";

    std::vector<std::string> psts = pstPaths(output);
    ASSERT_EQ(psts.size(), 1u) << output;
    EXPECT_EQ(run(quote(kBin + "pstcheck") + " " + quote(psts[0]) + " >/dev/null"), 0);
    json written = json::parse(readAll(report));
    ASSERT_EQ(written["files"].size(), 1u);
    EXPECT_EQ(written["files"][0]["pst"], psts[0]);
    EXPECT_EQ(written["endText"], aborted);
    json dump = pypffDump(psts[0]);
    EXPECT_EQ(itemCount(dump), written["files"][0]["itemsWritten"].get<size_t>());
    const json* inbox = findFolder(dump, "/Top of Personal Folders/Inbox");
    ASSERT_NE(inbox, nullptr);
    EXPECT_EQ((*inbox)["items"].size(), inboxEntries(nsf));
    const json* sent = findFolder(dump, "/Top of Personal Folders/Sent");
    ASSERT_NE(sent, nullptr);
    EXPECT_GE((*sent)["items"].size(), 1u) << "the item under way when the signal came is lost";
    for (const auto& f : dump["folders"])
        for (const auto& m : f["items"]) {
            EXPECT_TRUE(m["class"].is_string()) << f["path"];
            EXPECT_TRUE(m["subject"].is_string()) << f["path"];
        }
}

}  // namespace
