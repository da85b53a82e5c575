// The automation objects over the PST library: Outlook's AddStore road, the RDOSession's
// profiles, stores, folders and items, and the files they leave, read back with our reader and
// with readers we did not write.
#include <fstream>

#include "platform/outlook/hresult.h"
#include "platform/outlook/object_dispids.h"
#include "platform/outlook/ole_date.h"
#include "platform/outlook/standin.h"
#include "platform/outlook/store_cache.h"
#include "platform/pst/ndb/ndb_types.h"
#include "platform/pst/messaging/property_tags.h"
#include "tests/platform/outlook/standin_fixture.h"

namespace outlook {
namespace {

using namespace test;

// Shorthand for a BSTR argument from a literal; most member names, namespaces and profile names
// below are passed this way.
Variant bstr(const char* s) { return Variant::bstr(s); }
// Stands for an omitted optional argument: an I4 carrying the param-not-found status, the way a
// script host passes a parameter it leaves out; the Logon calls pass it for their last two
// arguments.
const Variant kMissingI4 = Variant::i4(int32_t(hr::kParamNotFound));

// Turns a step's outcome into a status: the code of an AutomationError it throws, or kOk when it
// returns; any other exception passes through to the test.
uint32_t codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const AutomationError& e) {
        return e.code();
    }
    return hr::kOk;
}

// Returns the object whatever the status, after recording a failure tagged with the class string,
// so a failed creation is reported here and the test goes on to fail at the object's first use.
DispatchPtr create(const char* progId) {
    uint32_t status = 1;
    DispatchPtr o = createObject(progId, status);
    EXPECT_EQ(hr::kOk, status) << progId;
    return o;
}

// Outlook's road of the store writer: Logon("", "", missing, missing), AddStore, Logoff, Quit.
void addStoreThroughOutlook(const std::string& pst) {
    // Every step goes through late binding by name, the same dispatch path a script takes; the
    // test below shows the file landing in the profile named Outlook.
    DispatchPtr app = create(kOutlookProgId);
    DispatchPtr ns = obj(call(app, "GetNamespace", {bstr("MAPI")}));
    call(ns, "Logon", {bstr(""), bstr(""), kMissingI4, kMissingI4});
    call(ns, "AddStore", {Variant::bstr(pst)});
    call(ns, "Logoff");
    call(app, "Quit");
}

// Names of a folder's direct children in the order the store lists them, for comparing against an
// expected tree.
std::vector<std::string> folderNames(const pst::PstStore& s, pst::Nid parent) {
    std::vector<std::string> out;
    for (pst::Nid f : s.subfolders(parent)) out.push_back(s.folderInfo(f).name);
    return out;
}

class OutlookApp : public StandInTest {};

TEST_F(OutlookApp, AddStoreMakesAFreshStoreAndAttachesItToTheDefaultProfile) {
    std::string pst = path("mail.pst");
    addStoreThroughOutlook(pst);

    // With no profile file before the call, the road leaves exactly one profile, Outlook, listing
    // just the new file.
    ProfileList list = registry().load();
    ASSERT_EQ(1u, list.profiles.size());
    EXPECT_EQ("Outlook", list.profiles[0].name);
    EXPECT_EQ(std::vector<std::string>{pst}, list.profiles[0].stores);

    // Read back with our reader: a fresh store has its display name, an IPM subtree holding only
    // Deleted Items, and a search root.
    auto s = pst::PstStore::open(pst, false);
    EXPECT_EQ("Personal Folders", s->displayName());
    EXPECT_EQ("Top of Personal Folders", s->folderInfo(s->ipmSubtree()).name);
    EXPECT_EQ(std::vector<std::string>{"Deleted Items"}, folderNames(*s, s->ipmSubtree()));
    EXPECT_EQ("Search Root", s->folderInfo(s->searchRoot()).name);
    // pypff is a reader we did not write; the check runs only where it is installed, and looks for
    // both top-level folders in its printed list of the root's children.
    if (havePypff()) {
        auto [out, rc] = run("/usr/bin/python3 -c \"import pypff; f=pypff.file(); f.open('" + pst +
                             "'); r=f.get_root_folder(); print([r.get_sub_folder(i).name for i in "
                             "range(r.number_of_sub_folders)])\"");
        EXPECT_EQ(0, rc) << out;
        EXPECT_NE(std::string::npos, out.find("'Top of Personal Folders'")) << out;
        EXPECT_NE(std::string::npos, out.find("'Search Root'")) << out;
    }
}

TEST_F(OutlookApp, FailuresCarryTheirStatus) {
    // A regular file, so a path beneath it cannot be created and reading it as a PST fails.
    std::ofstream(path("plain-file")) << "x";
    struct Case {
        const char* name;
        uint32_t code;
        std::function<void(const DispatchPtr& app)> step;
    };
    // Each case drives an application to one failing call and names the status that call must
    // carry.
    for (const Case& c : std::initializer_list<Case>{
             {"namespace other than MAPI", hr::kInvalidArg,
              [](const DispatchPtr& app) { call(app, "GetNamespace", {bstr("OLE")}); }},
             {"AddStore before Logon", hr::kMapiNotInitialized,
              [&](const DispatchPtr& app) {
                  // This namespace never logged on, so AddStore reports MAPI not initialised
                  // instead of creating x.pst.
                  call(obj(call(app, "GetNamespace", {bstr("MAPI")})), "AddStore",
                       {Variant::bstr(path("x.pst"))});
              }},
             {"AddStore through a regular file", hr::kMapiDiskError,
              [&](const DispatchPtr& app) {
                  DispatchPtr ns = obj(call(app, "GetNamespace", {bstr("MAPI")}));
                  call(ns, "Logon", {bstr(""), bstr(""), kMissingI4, kMissingI4});
                  // plain-file is a regular file, so the folder part of this path cannot exist and
                  // the write fails as a disk error.
                  call(ns, "AddStore", {Variant::bstr(path("plain-file/x.pst"))});
              }},
             {"AddStore of a file that is no PST", hr::kMapiDiskError,
              [&](const DispatchPtr& app) {
                  DispatchPtr ns = obj(call(app, "GetNamespace", {bstr("MAPI")}));
                  call(ns, "Logon", {bstr(""), bstr(""), kMissingI4, kMissingI4});
                  // Here the path exists but holds one byte of text, so opening it as a store
                  // fails the same way.
                  call(ns, "AddStore", {Variant::bstr(path("plain-file"))});
              }},
         }) {
        SCOPED_TRACE(c.name);
        // A fresh application for each case, so a log-on made in one case cannot carry into the
        // next.
        EXPECT_EQ(c.code, codeOf([&] { c.step(create(kOutlookProgId)); }));
    }
    // A registry that lists no profile: the machine has none, and Logon fails.
    registry().save(ProfileList{});
    DispatchPtr ns = obj(call(create(kOutlookProgId), "GetNamespace", {bstr("MAPI")}));
    EXPECT_EQ(hr::kMapiLogonFailed, codeOf([&] { call(ns, "Logon", {bstr("")}); }));
}

TEST_F(OutlookApp, AMissingComponentFailsCreationWithClassString) {
    for (const char* progId : {kOutlookProgId, kRdoSessionProgId}) {
        SCOPED_TRACE(progId);
        // Registers no factory for the class string while this iteration runs; creation then
        // returns null with the class-string status.
        ScopedClass gone(ClassRegistry::global(), progId, nullptr);
        uint32_t status = 0;
        EXPECT_EQ(nullptr, createObject(progId, status));
        EXPECT_EQ(hr::kClassString, status);
    }
    // Once each scope has ended the session class can be created again, so the removal did not
    // outlive its scope.
    uint32_t status = 1;
    EXPECT_NE(nullptr, createObject(kRdoSessionProgId, status));
}

class RdoSessionTest : public StandInTest {};

TEST_F(RdoSessionTest, ProfilesLogonAndStores) {
    std::string a = path("a.pst"), gone = path("gone.pst");
    addStoreThroughOutlook(a);
    // Three profiles: Outlook lists the real file and one never written, one has an empty name,
    // and Work lists none; Outlook is the default.
    registry().save(ProfileList{{{"Outlook", {a, gone}}, {"", {}}, {"Work", {}}}, "Outlook"});

    DispatchPtr session = create(kRdoSessionProgId);
    DispatchPtr profiles = obj(get(session, "Profiles"));
    // Item is one-based: with a count of 3, index 1 is the first profile, and both 0 and 4 fall
    // outside.
    EXPECT_EQ(3, get(profiles, "Count").asI4());
    EXPECT_EQ("Outlook", get(profiles, "Item", {Variant::i4(1)}).asBstr());
    EXPECT_EQ("", get(profiles, "Item", {Variant::i4(2)}).asBstr());
    EXPECT_EQ(hr::kBadIndex, codeOf([&] { get(profiles, "Item", {Variant::i4(4)}); }));
    EXPECT_EQ(hr::kBadIndex, codeOf([&] { get(profiles, "Item", {Variant::i4(0)}); }));

    // Before Logon, Stores fails rather than giving an empty collection, and an unknown profile
    // name fails the log-on.
    EXPECT_FALSE(get(session, "LoggedOn").asBool());
    EXPECT_EQ(hr::kMapiNotInitialized, codeOf([&] { get(session, "Stores"); }));
    EXPECT_EQ(hr::kMapiLogonFailed, codeOf([&] { call(session, "Logon", {bstr("Nobody")}); }));

    // The profile name followed by five more I4 arguments, the long form of the call.
    call(session, "Logon", {bstr("Outlook"), Variant::i4(0), Variant::i4(0), Variant::i4(1),
                            Variant::i4(0), Variant::i4(0)});
    EXPECT_TRUE(get(session, "LoggedOn").asBool());
    DispatchPtr stores = obj(get(session, "Stores"));
    ASSERT_EQ(1, get(stores, "Count").asI4());  // the store whose file has gone is skipped ...
    EXPECT_EQ(a, get(obj(get(stores, "Item", {Variant::i4(1)})), "PstPath").asBstr());
    EXPECT_EQ(a, get(obj(get(stores, "DefaultStore")), "PstPath").asBstr());
    EXPECT_EQ(std::vector<std::string>{a}, registry().load().profiles[0].stores);  // ... and dropped
    call(session, "Logoff");
    EXPECT_FALSE(get(session, "LoggedOn").asBool());

    // Work lists no store, so the collection exists but has no default store to give.
    call(session, "Logon", {bstr("Work")});
    EXPECT_EQ(hr::kMapiNotFound, codeOf([&] { get(obj(get(session, "Stores")), "DefaultStore"); }));
}

// On a machine where Outlook never ran, listing the profiles (the Exchange road's first step) is
// its first use: the default profile is made then, as a log-on would make it. A file that lists no
// profile is left alone.
TEST_F(RdoSessionTest, TheFirstListingOfProfilesMakesTheDefaultProfile) {
    // No profile file exists yet in this test's folder; listing the profiles creates it.
    ASSERT_FALSE(registry().exists());
    DispatchPtr profiles = obj(get(create(kRdoSessionProgId), "Profiles"));
    EXPECT_EQ(1, get(profiles, "Count").asI4());
    EXPECT_EQ("Outlook", get(profiles, "Item", {Variant::i4(1)}).asBstr());
    EXPECT_EQ("Outlook", registry().load().defaultProfile);

    // An explicitly empty list is kept: the listing reports zero and writes no default profile
    // back.
    registry().save(ProfileList{});
    EXPECT_EQ(0, get(obj(get(create(kRdoSessionProgId), "Profiles")), "Count").asI4());
    EXPECT_TRUE(registry().load().profiles.empty());
}

TEST_F(RdoSessionTest, ExchangeLogonFailsWithAClearStatus) {
    DispatchPtr session = create(kRdoSessionProgId);
    try {
        // Port 9 on the loopback address, so the log-on fails on the network, and the error text
        // must name that endpoint.
        call(session, "LogonExchangeMailbox",
             {bstr("ann"), bstr("https://127.0.0.1:9/EWS/Exchange.asmx")});
        FAIL() << "log-on succeeded";
    } catch (const AutomationError& e) {
        EXPECT_EQ(hr::kMapiNetworkError, e.code());
        EXPECT_NE(std::string::npos, std::string(e.what()).find("127.0.0.1:9")) << e.what();
    }
    // A failed log-on leaves the session logged off.
    EXPECT_FALSE(get(session, "LoggedOn").asBool());
}

TEST_F(RdoSessionTest, TwoSessionsReachOneOpenStore) {
    std::string pst = path("shared.pst");
    addStoreThroughOutlook(pst);
    DispatchPtr one = create(kRdoSessionProgId), two = create(kRdoSessionProgId);
    // Both log on with the empty name and reach the profile that holds shared.pst.
    call(one, "Logon", {bstr("")});
    call(two, "Logon", {bstr("")});
    DispatchPtr store1 = obj(get(obj(get(one, "Stores")), "DefaultStore"));
    DispatchPtr store2 = obj(get(obj(get(two, "Stores")), "DefaultStore"));
    call(obj(get(obj(get(store1, "IPMRootFolder")), "Folders")), "Add", {bstr("Made by one")});
    // A property put by dispid, with no name lookup.
    putProperty(store1, dispid::kName, bstr("Renamed"));
    // Nothing is saved yet, and the second session sees both changes: the store is one object.
    EXPECT_EQ("Renamed", get(store2, "Name").asBstr());
    DispatchPtr folders2 = obj(get(obj(get(store2, "IPMRootFolder")), "Folders"));
    EXPECT_EQ("Made by one", get(obj(get(folders2, "Item", {bstr("Made by one")})), "Name").asBstr());
}

// Log-on reads no store: a profile may list many large ones. A file that is no PST is left
// out; a store is opened when a member first needs it, and one damaged past its header fails
// there with a disk error.
TEST_F(RdoSessionTest, StoresAreOpenedWhenFirstUsed) {
    // A real store, a text file, and the real store's header alone, so the header reads but
    // everything it points to is gone.
    std::string good = path("good.pst"), plain = path("plain.pst"), cut = path("cut.pst");
    addStoreThroughOutlook(good);
    std::ofstream(plain) << "not a store";
    {
        // Copies only the first kHeaderSize bytes of the good store into cut.pst.
        std::ifstream in(good, std::ios::binary);
        std::string header(pst::kHeaderSize, '\0');
        in.read(header.data(), std::streamsize(header.size()));
        std::ofstream(cut, std::ios::binary) << header;
    }
    registry().save(ProfileList{{{"Outlook", {plain, good, cut}}}, "Outlook"});
    // The good store is not open before the log-on, so any later opening comes from the members
    // used below.
    ASSERT_EQ(nullptr, findOpenStore(good));

    DispatchPtr session = create(kRdoSessionProgId);
    call(session, "Logon", {bstr("Outlook")});
    DispatchPtr stores = obj(get(session, "Stores"));
    // plain.pst is left out at log-on, leaving good and cut in profile order.
    ASSERT_EQ(2, get(stores, "Count").asI4());
    DispatchPtr first = obj(get(stores, "Item", {Variant::i4(1)}));
    DispatchPtr second = obj(get(stores, "Item", {Variant::i4(2)}));
    EXPECT_EQ(good, get(first, "PstPath").asBstr());
    EXPECT_EQ(cut, get(second, "PstPath").asBstr());
    EXPECT_EQ(nullptr, findOpenStore(good)) << "PstPath needs no open store";

    // Name needs the store's contents, so this first read opens the store.
    EXPECT_EQ("Personal Folders", get(first, "Name").asBstr());
    EXPECT_NE(nullptr, findOpenStore(good));
    // The cut file fails only now, on first use, both for reading its name and for saving.
    EXPECT_EQ(hr::kMapiDiskError, codeOf([&] { get(second, "Name"); }));
    EXPECT_EQ(hr::kMapiDiskError, codeOf([&] { call(second, "Save"); }));
}

TEST_F(RdoSessionTest, StoreNameFoldersAndItemsReachTheFile) {
    std::string pst = path("tree.pst");
    addStoreThroughOutlook(pst);
    {
        DispatchPtr session = create(kRdoSessionProgId);
        call(session, "Logon", {bstr("")});
        DispatchPtr store = obj(get(obj(get(session, "Stores")), "Item", {Variant::i4(1)}));
        // The name carries the path so it differs between tests; displayName reads it back below.
        putProperty(store, dispid::kName, Variant::bstr("Corvane " + pst));
        call(store, "Save");
        DispatchPtr folders = obj(get(obj(get(store, "IPMRootFolder")), "Folders"));
        DispatchPtr inbox = obj(call(folders, "Add", {bstr("Inbox"), bstr("IPF.Note")}));
        DispatchPtr calendar =
            obj(call(folders, "Add", {bstr("Calendar"), bstr("IPF.Appointment")}));
        // Marks the new folder as the store's calendar; our reader later finds it as the special
        // Calendar folder.
        call(calendar, "SetAsDefaultFolder", {Variant::i4(dispid::kFolderCalendar)});
        // An out-of-range number is an invalid argument; a string, even one of digits, is a type
        // mismatch.
        for (const auto& [kind, code] : std::initializer_list<std::pair<Variant, uint32_t>>{
                 {Variant::i4(99), hr::kInvalidArg}, {bstr("9"), hr::kTypeMismatch}})
            EXPECT_EQ(code, codeOf([&] { call(calendar, "SetAsDefaultFolder", {kind}); }));
        call(folders, "Add", {bstr("inbox"), bstr("IPF.Note")});  // case makes another folder
        // The same name with the same case collides, and an empty name is refused.
        EXPECT_EQ(hr::kMapiCollision, codeOf([&] { call(folders, "Add", {bstr("Inbox")}); }));
        EXPECT_EQ(hr::kInvalidArg, codeOf([&] { call(folders, "Add", {bstr("")}); }));
        DispatchPtr sub = obj(call(obj(get(inbox, "Folders")), "Add", {bstr("2008")}));
        // A subfolder added without a class takes its parent's IPF.Note.
        EXPECT_EQ("IPF.Note", get(sub, "DefaultMessageClass").asBstr());

        std::vector<std::string> walked;
        // GetFirst and GetNext walk the folders in creation order and end with an empty Variant.
        for (Variant f = call(folders, "GetFirst"); !f.isEmpty(); f = call(folders, "GetNext"))
            walked.push_back(get(obj(f), "Name").asBstr());
        EXPECT_EQ((std::vector<std::string>{"Deleted Items", "Inbox", "Calendar", "inbox"}), walked);
        EXPECT_TRUE(call(folders, "GetNext").isEmpty());  // stays at the end
        EXPECT_EQ(4, get(folders, "Count").asI4());

        DispatchPtr items = obj(get(inbox, "Items"));
        // Added and saved by dispid rather than by name; dispid 0 is the default member, and its
        // value is read back below as the message subject.
        DispatchPtr mail = obj(callMethod(items, dispid::kAdd, {bstr("IPM.Note")}));
        putProperty(mail, 0x0, bstr("Hello from the stand-in"));
        callMethod(mail, dispid::kSave);
        // The folder is saved after the item, and the count then shows one message.
        call(inbox, "Save");
        EXPECT_EQ(1, get(items, "Count").asI4());
        call(session, "Logoff");
    }
    // Opened only after the block above has ended, so the session has logged off and its objects
    // are released.
    auto s = pst::PstStore::open(pst, false);
    EXPECT_EQ("Corvane " + pst, s->displayName());
    EXPECT_EQ(s->findFolder(s->ipmSubtree(), "Calendar").value_or(0),
              s->specialFolder(pst::SpecialFolder::Calendar));
    if (havePypff()) {
        // The script prints each folder's path, the value of its record entry 0x3613 (which the
        // expected lines show as the folder class) and its message count, then the subject of one
        // message at a fixed place in the tree.
        auto [out, rc] = run(
            "/usr/bin/python3 -c \"import pypff\nf=pypff.file(); f.open('" + pst +
            "')\ndef cls(fo):\n  for e in fo.get_record_set(0).entries:\n    if e.entry_type == 0x3613: "
            "return e.data.decode('utf-16-le')\n  return ''\ndef walk(fo, p):\n  for i in "
            "range(fo.number_of_sub_folders):\n    s=fo.get_sub_folder(i); print(p + '/' + s.name, cls(s), "
            "s.number_of_sub_messages); walk(s, p + '/' + s.name)\nwalk(f.get_root_folder(), '')\n"
            "print(f.get_root_folder().get_sub_folder(1).get_sub_folder(1).get_sub_message(0).subject)\"");
        ASSERT_EQ(0, rc) << out;
        for (const char* line : {"/Top of Personal Folders/Inbox IPF.Note 1\n",
                                 "/Top of Personal Folders/Inbox/2008 IPF.Note 0\n",
                                 "/Top of Personal Folders/Calendar IPF.Appointment 0\n",
                                 "/Top of Personal Folders/inbox IPF.Note 0\n",
                                 "Hello from the stand-in\n"})
            EXPECT_NE(std::string::npos, out.find(line)) << line << out;
    }
}

}  // namespace
}  // namespace outlook
