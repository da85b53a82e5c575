// Readers we did not write, on files our NDB wrote. Until the messaging layer exists, the
// stores come from the Outlook-made reference files: every node copied through NdbFile into a
// new file (new blocks, new pages, new maps), which readpst, pffinfo and pypff must read exactly
// as they read the original.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>

#include "platform/pst/ndb/ndb_file.h"
#include "tests/platform/pst/ndb/test_util.h"
#include "tests/support/shell.h"

namespace pst {
namespace {

namespace fs = std::filesystem;

using testsupport::have;
using testsupport::run;

std::string copyStore(const std::string& name) {
    std::string path = test::scratch("copy-" + name);
    auto in = NdbFile::open(test::referenceFile(name), false);
    auto out = NdbFile::create(path, {in->cryptMethod()});
    for (Nid nid : in->nodes()) out->writeNode(nid, in->parentOf(nid), in->readNode(nid));
    out->commit();
    return path;
}

// Everything readpst writes for a file, as one text; UIDs (made from block IDs) and MIME
// boundaries (made from the clock) differ between runs.
std::string readpstDump(const std::string& pst) {
    std::string dir = test::scratch("readpst-out");
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto [log, rc] = run("readpst -q -D -r -o " + dir + " " + pst);
    EXPECT_EQ(0, rc) << log;
    std::map<std::string, std::string> files;  // directory order is not stable
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        auto [text, _] = run("cat '" + e.path().string() + "'");
        text = std::regex_replace(text, std::regex("UID:0x[0-9a-f]+"), "UID:");
        // readpst stamps iCalendar output with the time it ran: two runs a second apart differ.
        text = std::regex_replace(text, std::regex("DTSTAMP:[0-9TZ]+"), "DTSTAMP:");
        files[fs::relative(e.path(), dir).string()] = std::regex_replace(text, std::regex("iamunique-[0-9]+"), "iamunique-");
    }
    fs::remove_all(dir);
    std::string all;
    for (const auto& [name, text] : files) all += name + ":\n" + text;
    return all;
}

const char* const kReferenceFiles[] = {"outlook-contacts-calendar.pst", "outlook-unicode-one-folder.pst",
                                       "outlook-sample-one-message.pst"};

TEST(NdbExternal, PffinfoAndReadpstReadCopiedStoresAsTheOriginals) {
    if (!have("pffinfo") || !have("readpst")) GTEST_SKIP() << "pff-tools or pst-utils not installed";
    for (const char* name : kReferenceFiles) {
        SCOPED_TRACE(name);
        std::string copy = copyStore(name);
        test::expectNoErrors(copy);
        auto [ours, rc] = run("pffinfo " + copy);
        EXPECT_EQ(0, rc) << ours;
        auto [theirs, rc2] = run("pffinfo " + test::referenceFile(name));
        auto dropSize = [](const std::string& s) { return std::regex_replace(s, std::regex("File size:.*\n"), ""); };
        EXPECT_EQ(dropSize(theirs), dropSize(ours));
        EXPECT_EQ(readpstDump(test::referenceFile(name)), readpstDump(copy));
    }
}

TEST(NdbExternal, PypffSeesTheSameFolderTree) {
    if (!fs::exists("/usr/bin/python3") || run("/usr/bin/python3 -c 'import pypff'").second != 0)
        GTEST_SKIP() << "python3-pypff not installed";
    const char* script =
        "import pypff,sys\n"
        "def walk(f):\n"
        "  r=[f.name,[(m.subject,m.number_of_attachments) for m in f.sub_messages]]\n"
        "  return r+[walk(f.get_sub_folder(i)) for i in range(f.number_of_sub_folders)]\n"
        "p=pypff.file(); p.open(sys.argv[1]); print(walk(p.get_root_folder()))\n";
    std::string py = test::scratch("walk.py");
    FILE* f = std::fopen(py.c_str(), "w");
    std::fputs(script, f);
    std::fclose(f);
    for (const char* name : kReferenceFiles) {
        SCOPED_TRACE(name);
        std::string copy = copyStore(name);
        auto [theirs, rc1] = run("/usr/bin/python3 " + py + " " + test::referenceFile(name));
        auto [ours, rc2] = run("/usr/bin/python3 " + py + " " + copy);
        EXPECT_EQ(0, rc2) << ours;
        EXPECT_EQ(theirs, ours);
    }
}

}  // namespace
}  // namespace pst

namespace pst {
namespace {

// Changing a file Outlook made: a new node, a rewritten one, a deleted one. The store still
// reads as before in readpst, and the checker finds no error (Outlook's own leaked space is
// released when the maps are rebuilt).
TEST(NdbExternal, OutlookMadeFileStaysReadableAfterChanges) {
    if (!have("readpst")) GTEST_SKIP() << "pst-utils not installed";
    std::string path = test::scratch("changed.pst");
    fs::copy_file(test::referenceFile("outlook-sample-one-message.pst"), path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    {
        auto f = NdbFile::open(path, true);
        f->writeNode(NID_MESSAGE_STORE, f->parentOf(NID_MESSAGE_STORE), f->readNode(NID_MESSAGE_STORE));
        f->writeNode(f->allocateNid(NID_TYPE_INTERNAL), 0, test::makeData(20000, 5));
        f->deleteNode(NID_SEARCH_GATHERER_DESCRIPTOR);
        f->commit();
    }
    test::expectClean(path);
    EXPECT_EQ(readpstDump(test::referenceFile("outlook-sample-one-message.pst")), readpstDump(path));
}

}  // namespace
}  // namespace pst
