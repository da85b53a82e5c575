// The folder walk: the name and class tables, finding or creating each level under the IPM
// root folder, reuse, case, paths without levels, and the tree as pypff and readpst see it.
#include "save/target_folders.h"

#include "platform/outlook/object_dispids.h"
#include "platform/outlook/store_cache.h"
#include "platform/pst/messaging/property_tags.h"
#include "platform/pst/messaging/pst_store.h"
#include "save/store_target.h"
#include "tests/platform/outlook/standin_fixture.h"

namespace save {
namespace {

using namespace outlook::test;
namespace dispid = outlook::dispid;

// Unknown names pass through as the name with class IPF.Note, and the lookup is exact and
// case-sensitive. "($Calendar)" keeps its Notes name yet gets the appointment class, while
// "($Meetings)" becomes "Calendar".
TEST(TargetFolderTables, NamesAndClassesOfNotesFolders) {
    struct Case {
        const char* notes;
        const char* name;
        const char* cls;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"($Inbox)", "Inbox", "IPF.Note"},
             {"($All)", "All", "IPF.Note"},
             {"($Sent)", "Sent", "IPF.Note"},
             {"($Trash)", "Trash", "IPF.Note"},
             {"My Contacts", "My Contacts", "IPF.Contact"},
             {"($Alarms)", "Alarms", "IPF.Appointment"},
             {"($JunkMail)", "Junk Mails", "IPF.Note"},
             {"($Drafts)", "Drafts", "IPF.Note"},
             {"($Meetings)", "Calendar", "IPF.Appointment"},
             {"($Calendar)", "($Calendar)", "IPF.Appointment"},
             {"($ToDo)", "To Do", "IPF.Task"},
             {"($Journal)", "Journals", "IPF.Note"},
             {"By Diary Date", "By Diary Date", "IPF.Journal"},
             {"($Follow-Up)", "Follow Up", "IPF.Note"},
             {"($inbox)", "($inbox)", "IPF.Note"},  // exact and case-sensitive
             {"Projects", "Projects", "IPF.Note"},
             {"", "", "IPF.Note"},
         }) {
        // Tags each failure with the row's Notes name, since all rows run in one loop.
        SCOPED_TRACE(c.notes);
        EXPECT_EQ(c.name, targetFolderName(c.notes));
        EXPECT_EQ(c.cls, targetFolderClass(c.notes));
    }
}

// Each test gets a PST target named "walk" in the fixture's scratch directory. pst_ keeps its path
// so a test can later find the open store or hand the file to outside readers.
class FolderWalkTest : public StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        // A failed open stops the test here and prints the writer's last error.
        ASSERT_TRUE(frame_.openPstTarget(dir_, "walk")) << frame_.writer()->lastError();
        pst_ = frame_.writer()->pstPath();
    }
    CStoreWriter& writer() { return *frame_.writer(); }
    // A null folder prints as "(none)", so a failed lookup fails a string comparison instead of
    // dereferencing null.
    static std::string name(const outlook::DispatchPtr& folder) {
        return folder ? outlook::getProperty(folder, dispid::kName).asBstr() : "(none)";
    }
    // "Name [class]" of every folder under the IPM root, depth first, "/"-joined.
    std::vector<std::string> tree() {
        std::vector<std::string> out;
        // A std::function, because the lambda must call itself for subfolders.
        std::function<void(const outlook::DispatchPtr&, const std::string&)> walk =
            [&](const outlook::DispatchPtr& folders, const std::string& prefix) {
                // GetFirst and GetNext hand back folders in the collection's order, which the
                // expected lists follow. An empty Variant ends the level.
                for (outlook::Variant f = outlook::callMethod(folders, dispid::kGetFirst); !f.isEmpty();
                     f = outlook::callMethod(folders, dispid::kGetNext)) {
                    std::string n = prefix + name(f.asDispatch());
                    out.push_back(n + " [" + outlook::getProperty(f.asDispatch(), dispid::kFolderClass).asBstr() + "]");
                    // Recursing with n + "/" yields "Projects/2008" for a child of "Projects".
                    walk(outlook::getProperty(f.asDispatch(), dispid::kFolders).asDispatch(), n + "/");
                }
            };
        // Starts at the IPM root's children, so the root itself is never listed.
        auto root = outlook::getProperty(writer().targetStore, dispid::kIpmRootFolder).asDispatch();
        walk(outlook::getProperty(root, dispid::kFolders).asDispatch(), "");
        return out;
    }

    StoreTarget frame_;
    std::string pst_;
};

TEST_F(FolderWalkTest, FindsOrCreatesEachLevel) {
    // An empty path has no level, so the current folder comes back, and a new writer has none.
    EXPECT_EQ(nullptr, openFolderPath(writer(), ""));  // a new writer has no current folder
    auto inbox = openFolderPath(writer(), "($Inbox)\\");
    EXPECT_EQ("Inbox", name(inbox));
    // openFolderPath also leaves the folder it returns as the writer's current folder.
    EXPECT_EQ(inbox, writer().currentFolder);
    EXPECT_EQ("2008", name(openFolderPath(writer(), "Projects\\2008\\")));
    // The second path finds the existing "Projects" and only creates "2009" under it. The tree
    // below lists "Projects" once.
    EXPECT_EQ("2009", name(openFolderPath(writer(), "Projects\\2009\\")));  // Projects reused
    EXPECT_EQ("Inbox", name(openFolderPath(writer(), "($Inbox)\\")));       // reused
    // Only components followed by "\\" count as levels, so the trailing "B" is neither opened nor
    // created.
    EXPECT_EQ("A", name(openFolderPath(writer(), "A\\B")));                 // one level only
    EXPECT_EQ("Journals", name(openFolderPath(writer(), "($Journal)\\")));
    EXPECT_EQ("By Diary Date", name(openFolderPath(writer(), "By Diary Date\\")));
    EXPECT_EQ("Calendar", name(openFolderPath(writer(), "($Meetings)\\")));
    EXPECT_EQ("To Do", name(openFolderPath(writer(), "($ToDo)\\")));
    EXPECT_EQ("My Contacts", name(openFolderPath(writer(), "My Contacts\\")));
    // No level: nothing opened or created, the current folder handed back as it was.
    for (const char* none : {"", "\\", "\\Projects\\", "Projects"}) {
        SCOPED_TRACE(none);
        EXPECT_EQ("My Contacts", name(openFolderPath(writer(), none)));
    }
    // Listed in creation order with the classes targetFolderClass gives. "Deleted Items" with its
    // empty class exists in the store before any walk.
    EXPECT_EQ((std::vector<std::string>{
                  "Deleted Items []", "Inbox [IPF.Note]", "Projects [IPF.Note]",
                  "Projects/2008 [IPF.Note]", "Projects/2009 [IPF.Note]", "A [IPF.Note]",
                  "Journals [IPF.Note]", "By Diary Date [IPF.Journal]",
                  "Calendar [IPF.Appointment]", "To Do [IPF.Task]", "My Contacts [IPF.Contact]"}),
              tree());
}

TEST_F(FolderWalkTest, ExistingFoldersAreReusedWhateverTheirClassAndCaseCounts) {
    auto root = outlook::getProperty(writer().targetStore, dispid::kIpmRootFolder).asDispatch();
    auto folders = outlook::getProperty(root, dispid::kFolders).asDispatch();
    // Pre-created with a class that differs from what targetFolderClass would give "($Sent)".
    outlook::callMethod(folders, dispid::kAdd, {outlook::Variant::bstr("Sent"), outlook::Variant::bstr("IPF.Task")});
    outlook::callMethod(folders, dispid::kAdd, {outlook::Variant::bstr("inbox"), outlook::Variant::bstr("IPF.Note")});
    // Found by name and reused, and its IPF.Task class is left as it was.
    EXPECT_EQ("Sent", name(openFolderPath(writer(), "($Sent)\\")));
    // "inbox" does not match "Inbox": the walk adds "Inbox" beside it.
    EXPECT_EQ("Old", name(openFolderPath(writer(), "($Inbox)\\Old\\")));
    // "Inbox" is listed after "inbox", being created later, and "Old" goes under the new one.
    EXPECT_EQ((std::vector<std::string>{"Deleted Items []", "Sent [IPF.Task]",
                                        "inbox [IPF.Note]", "Inbox [IPF.Note]", "Inbox/Old [IPF.Note]"}),
              tree());
}

TEST_F(FolderWalkTest, AFailingLevelLeavesNoCurrentFolderAndCreatesNothingDeeper) {
    // Gives the writer a current folder, so the null that follows shows the failure cleared it.
    EXPECT_EQ("Inbox", name(openFolderPath(writer(), "($Inbox)\\")));
    // An empty component cannot be added: no current folder, and "Deep" is not created.
    EXPECT_EQ(nullptr, openFolderPath(writer(), "Top\\\\Deep\\"));
    EXPECT_EQ(nullptr, writer().currentFolder);
    // A writer without a target store creates nothing either.
    CStoreWriter empty;
    // A default-constructed writer has no targetStore, so nothing is opened.
    EXPECT_EQ(nullptr, openFolderPath(empty, "($Inbox)\\"));
    // Read from the fixture's writer: the failure left "Top" but no "Deep".
    EXPECT_EQ((std::vector<std::string>{"Deleted Items []", "Inbox [IPF.Note]", "Top [IPF.Note]"}), tree());
}

// The first folder created of each kind becomes the store's default folder of that kind; a
// later one of the same class (Alarms after Calendar) stays an ordinary folder, and folders the
// walk finds rather than creates are left alone.
TEST_F(FolderWalkTest, FirstFolderOfEachKindIsTheStoresDefault) {
    auto root = outlook::getProperty(writer().targetStore, dispid::kIpmRootFolder).asDispatch();
    // Made by hand before the walk, so "($Drafts)" is found rather than created and the store gets
    // no Drafts default.
    outlook::callMethod(outlook::getProperty(root, dispid::kFolders).asDispatch(), dispid::kAdd,
                        {outlook::Variant::bstr("Drafts"), outlook::Variant::bstr("IPF.Note")});
    // "($Meetings)" under "Projects" still becomes the Calendar default although it is not
    // top-level. "($Alarms)" comes second with the same class and stays ordinary.
    for (const char* p : {"Projects\\($Meetings)\\", "($Alarms)\\", "($Inbox)\\", "My Contacts\\",
                          "($ToDo)\\", "By Diary Date\\", "($Drafts)\\", "($Journal)\\"})
        openFolderPath(writer(), p);
    // The PstStore the writer has open under that path, used to read default-folder records
    // directly.
    std::shared_ptr<pst::PstStore> store = outlook::findOpenStore(pst_);
    ASSERT_NE(nullptr, store);
    struct Case {
        pst::SpecialFolder kind;
        pst::PropTag tag;
        const char* folder;  // "" for none
    };
    pst::Nid inbox = store->specialFolder(pst::SpecialFolder::Inbox);
    ASSERT_NE(0u, inbox);
    EXPECT_EQ("Inbox", store->folderInfo(inbox).name);
    for (const Case& c : std::initializer_list<Case>{
             {pst::SpecialFolder::Calendar, pst::PidTagIpmAppointmentEntryId, "Calendar"},
             {pst::SpecialFolder::Contacts, pst::PidTagIpmContactEntryId, "My Contacts"},
             {pst::SpecialFolder::Tasks, pst::PidTagIpmTaskEntryId, "To Do"},
             {pst::SpecialFolder::Journal, pst::PidTagIpmJournalEntryId, "By Diary Date"},
             {pst::SpecialFolder::Drafts, pst::PidTagIpmDraftsEntryId, ""},  // found, not created
         }) {
        SCOPED_TRACE(c.tag.id());
        pst::Nid nid = store->specialFolder(c.kind);
        // A zero nid means no default of that kind, which the rows write as "".
        EXPECT_EQ(c.folder, nid ? store->folderInfo(nid).name : "");
        // The Inbox carries the root's entry ID, designated before or after the Inbox.
        const pst::PropertyMap& rootProps = store->folderProperties(pst::NID_ROOT_FOLDER);
        const pst::PropertyMap& inboxProps = store->folderProperties(inbox);
        // Each tag must be on both the root and the Inbox or on neither. When present, the entry
        // ID bytes must match.
        ASSERT_EQ(rootProps.count(c.tag), inboxProps.count(c.tag));
        if (rootProps.count(c.tag)) {
            EXPECT_EQ(rootProps.at(c.tag).asBytes(), inboxProps.at(c.tag).asBytes());
        }
    }
}

TEST_F(FolderWalkTest, ReadersWeDidNotWriteSeeTheTreeAndClasses) {
    for (const char* p : {"($Inbox)\\", "Projects\\2008\\", "($Meetings)\\", "My Contacts\\",
                          "($ToDo)\\", "By Diary Date\\"})
        openFolderPath(writer(), p);
    // Closing the target completes the file, so outside readers can open it. The check below
    // confirms no store stays open on it.
    frame_.discard();
    ASSERT_EQ(nullptr, outlook::findOpenStore(pst_));
    // Runs only where pypff is installed.
    if (havePypff()) {
        // The script walks the second subfolder of the file's root, which holds the IPM folders.
        // It prints each path with the string in the folder's first record set whose entry type is
        // the one it checks, decoded from UTF-16LE.
        auto [out, rc] = run(
            "/usr/bin/python3 -c \"import pypff\nf=pypff.file(); f.open('" + pst_ +
            "')\ndef cls(fo):\n  for e in fo.get_record_set(0).entries:\n    if e.entry_type == 0x3613: "
            "return e.data.decode('utf-16-le')\n  return ''\ndef walk(fo, p):\n  for i in "
            "range(fo.number_of_sub_folders):\n    s=fo.get_sub_folder(i); print(p + '/' + s.name, cls(s)); "
            "walk(s, p + '/' + s.name)\nwalk(f.get_root_folder().get_sub_folder(1), '')\"");
        ASSERT_EQ(0, rc) << out;
        // "Deleted Items" prints a trailing space, since its class is empty.
        EXPECT_EQ("/Deleted Items \n/Inbox IPF.Note\n/Projects IPF.Note\n/Projects/2008 IPF.Note\n"
                  "/Calendar IPF.Appointment\n/My Contacts IPF.Contact\n/To Do IPF.Task\n"
                  "/By Diary Date IPF.Journal\n",
                  out);
    }
    if (have("pffexport")) {
        std::string target = path("export");
        // pffexport writes into target with ".export" appended, which the listing below changes
        // into.
        auto [log, rc] = run("pffexport -q -t '" + target + "' '" + pst_ + "'");
        EXPECT_EQ(0, rc) << log;
        auto [list, rc2] = run("cd '" + target + ".export' && find . -type d | sort");
        // Only the presence of these three directories is checked, not the full listing.
        for (const char* dir : {"/Top of Personal Folders/Inbox\n", "/Top of Personal Folders/Projects/2008\n",
                                "/Top of Personal Folders/By Diary Date\n"})
            EXPECT_NE(std::string::npos, list.find(dir)) << dir << list;
    }
}

}  // namespace
}  // namespace save
