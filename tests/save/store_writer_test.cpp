// The store writer over the stand-in: the collision rule, the PST road through Outlook and the
// RDOSession, the store's display name as readers we did not write see it, the abort flag,
// missing components, profiles and the Exchange road.
#include "save/store_writer.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <span>

#include "platform/outlook/hresult.h"
#include "platform/outlook/object_dispids.h"
#include "platform/outlook/object_registry.h"
#include "platform/outlook/standin.h"
#include "platform/outlook/store_cache.h"
#include "save/store_target.h"
#include "tests/platform/outlook/standin_fixture.h"

namespace save {
namespace {

using namespace outlook::test;

// Port 9 on the loopback address; the Exchange tests expect this address to appear in the writer's
// error text.
constexpr const char* kNoServer = "https://127.0.0.1:9/EWS/Exchange.asmx";

class StoreWriterTest : public StandInTest {
protected:
    // Writes a one-byte file under the test directory, making parent folders first, so a case can
    // mark a path as taken.
    void touch(const std::string& name) {
        fs::create_directories(fs::path(path(name)).parent_path());
        std::ofstream(path(name)) << "x";
    }
};

TEST_F(StoreWriterTest, CollisionFreeNamesPutTheNumberBeforeTheFileExtension) {
    struct Case {
        const char* name;
        std::vector<const char*> existing;
        const char* requested;
        const char* result;
    };
    // Nothing at the path leaves it unchanged; otherwise (n) goes before the file name's last
    // extension, with n the lowest free number from 1. Names are compared case-sensitively, a dot
    // in a folder name is no extension, and a directory at the path counts as taken.
    for (const Case& c : std::initializer_list<Case>{
             {"no file: unchanged", {}, "Out/mail.pst", "Out/mail.pst"},
             {"first collision", {"Out/mail.pst"}, "Out/mail.pst", "Out/mail(1).pst"},
             {"second collision", {"Out/mail.pst", "Out/mail(1).pst"}, "Out/mail.pst", "Out/mail(2).pst"},
             {"a gap is used", {"Out/mail.pst", "Out/mail(2).pst"}, "Out/mail.pst", "Out/mail(1).pst"},
             {"case is kept", {"Out/MAIL.PST"}, "Out/MAIL.PST", "Out/MAIL(1).PST"},
             {"other case is another file", {"Out/MAIL.PST"}, "Out/mail.pst", "Out/mail.pst"},
             {"folder named like a PST", {"a.pst/mail.pst"}, "a.pst/mail.pst", "a.pst/mail(1).pst"},
             {"no extension", {"Out/mail"}, "Out/mail", "Out/mail(1)"},
             {"dot in the folder only", {"my.dir/mail"}, "my.dir/mail", "my.dir/mail(1)"},
             {"two dots", {"Out/mail.old.pst"}, "Out/mail.old.pst", "Out/mail.old(1).pst"},
             {"a folder at the path", {"Out/taken.pst/inner"}, "Out/taken.pst", "Out/taken(1).pst"},
         }) {
        SCOPED_TRACE(c.name);
        // Clears every root the cases use, so each case starts with only its own existing paths.
        fs::remove_all(path("Out"));
        fs::remove_all(path("a.pst"));
        fs::remove_all(path("my.dir"));
        for (const char* e : c.existing) touch(e);
        EXPECT_EQ(path(c.result), collisionFreePstPath(path(c.requested)));
    }
}

TEST_F(StoreWriterTest, JoinsFolderAndBaseName) {
    // Adds .pst and exactly one separator, whether or not the folder ends in one; an empty folder
    // gives a path at the root.
    EXPECT_EQ("/out/mail.pst", joinPstPath("/out", "mail"));
    EXPECT_EQ("/out/mail.pst", joinPstPath("/out/", "mail"));
    EXPECT_EQ("/mail.pst", joinPstPath("", "mail"));
}

TEST_F(StoreWriterTest, CreatesAttachesFindsAndNamesTheStore) {
    std::string first = path("Out/mail.pst");
    fs::create_directories(path("Out"));
    StoreTarget frame;
    // The writer logs its session on and names the store with a fixed prefix followed by the
    // store's path.
    ASSERT_TRUE(frame.openPstTarget(path("Out"), "mail")) << frame.writer()->lastError();
    EXPECT_EQ(first, frame.writer()->pstPath());
    EXPECT_TRUE(outlook::getProperty(frame.writer()->session, outlook::dispid::kLoggedOn).asBool());
    EXPECT_EQ("Corvane " + first,
              outlook::getProperty(frame.writer()->targetStore, outlook::dispid::kName).asBstr());

    // The next source file gets a fresh writer and, the name being taken, mail(1).pst.
    ASSERT_TRUE(frame.openPstTarget(path("Out/"), "mail")) << frame.writer()->lastError();
    std::string second = path("Out/mail(1).pst");
    EXPECT_EQ(second, frame.writer()->pstPath());
    frame.discard();
    EXPECT_EQ(nullptr, outlook::findOpenStore(second));  // closed with the writer

    // Both stores are added to the first profile, in creation order.
    EXPECT_EQ((std::vector<std::string>{first, second}), registry().load().profiles.at(0).stores);
    for (const std::string& p : {first, second}) {
        SCOPED_TRACE(p);
        EXPECT_EQ("Corvane " + p, pst::PstStore::open(p, false)->displayName());
        // External readers are used only when installed, to check that the written file opens as a
        // store for them.
        if (have("pffinfo")) {
            auto [out, rc] = run("pffinfo '" + p + "'");
            EXPECT_EQ(0, rc) << out;
        }
        if (have("readpst")) {
            // readpst names its output folder after the store's display name, "/" as "_".
            std::string outDir = path("readpst");
            fs::remove_all(outDir);
            fs::create_directories(outDir);
            auto [log, rc] = run("readpst -q -r -o '" + outDir + "' '" + p + "'");
            EXPECT_EQ(0, rc) << log;
            std::string shown = "Corvane " + p;
            std::replace(shown.begin(), shown.end(), '/', '_');
            EXPECT_TRUE(fs::is_directory(outDir + "/" + shown)) << run("find " + outDir).first;
        }
    }
}

TEST_F(StoreWriterTest, RefusesWhenStoppedOrWhenAComponentOrProfileIsMissing) {
    {
        SCOPED_TRACE("abort flag already set: Outlook is not even started");
        CStoreWriter w;
        // With the flag set beforehand createPst fails before making anything, not even the
        // profiles file.
        w.abortFlag = 1;
        EXPECT_FALSE(w.createPst(path("stopped.pst")));
        EXPECT_FALSE(fs::exists(path("stopped.pst")));
        EXPECT_FALSE(fs::exists(profiles_));
    }
    {
        SCOPED_TRACE("Outlook not installed");
        // A null factory removes the class for the block, so creating the application fails and
        // lastError carries the failure code.
        outlook::ScopedClass gone(outlook::ClassRegistry::global(), outlook::kOutlookProgId, nullptr);
        CStoreWriter w;
        EXPECT_FALSE(w.createPst(path("no-outlook.pst")));
        EXPECT_EQ("CreateDispatch() failed w/error 0x800401f3", w.lastError());
        EXPECT_FALSE(fs::exists(path("no-outlook.pst")));
    }
    {
        SCOPED_TRACE("Redemption not installed");
        outlook::ScopedClass gone(outlook::ClassRegistry::global(), outlook::kRdoSessionProgId, nullptr);
        CStoreWriter w;
        EXPECT_FALSE(w.createPst(path("no-rdo.pst")));
        EXPECT_EQ(nullptr, w.targetStore);
        std::vector<std::string> list;
        EXPECT_FALSE(w.listProfiles(list));
    }
    {
        SCOPED_TRACE("a profile file that lists no profile");
        // A profiles file with no profile in it.
        registry().save(outlook::ProfileList{});
        CStoreWriter w;
        EXPECT_FALSE(w.createPst(path("no-profile.pst")));
        EXPECT_EQ(nullptr, w.targetStore);
    }
}

// An Outlook that makes the file but attaches it to no profile.
class DetachedOutlook : public outlook::DispatchObject {
public:
    // AddStore here creates the file but adds it to no profile, so the writer can find the store
    // in none of them.
    DetachedOutlook() : DispatchObject("Application") {
        // The application serves as its own namespace: a new one of it has the same members.
        addMethod(outlook::dispid::kGetNamespace, "GetNamespace", 1, 1, [](Args) {
            return outlook::Variant::dispatch(std::make_shared<DetachedOutlook>());
        });
        addMethod(outlook::dispid::kNamespaceLogon, "Logon", 0, 4, [](Args) { return outlook::Variant(); });
        addMethod(outlook::dispid::kAddStore, "AddStore", 1, 1, [](Args a) {
            outlook::createStore(a[0].asBstr());
            return outlook::Variant();
        });
        addMethod(outlook::dispid::kNamespaceLogoff, "Logoff", 0, 0, [](Args) { return outlook::Variant(); });
        addMethod(outlook::dispid::kQuit, "Quit", 0, 0, [](Args) { return outlook::Variant(); });
    }
};

TEST_F(StoreWriterTest, AStoreThatNoProfileHoldsIsAFailure) {
    // Two profiles, Outlook being the default, and neither lists a store.
    registry().save(outlook::ProfileList{{{"Outlook", {}}, {"Work", {}}}, "Outlook"});
    outlook::ScopedClass detached(outlook::ClassRegistry::global(), outlook::kOutlookProgId,
                                  [] { return std::make_shared<DetachedOutlook>(); });
    CStoreWriter w;
    EXPECT_FALSE(w.createPst(path("lost.pst")));
    // The file stays on disk even though createPst fails.
    EXPECT_TRUE(fs::exists(path("lost.pst")));
    EXPECT_EQ(nullptr, w.targetStore);
    EXPECT_NE(std::string::npos, w.lastError().find("no MAPI profile holds")) << w.lastError();
}

// Passes every call to the real object; `after(id)` runs after each call, and namespaces it
// hands out are wrapped the same way.
class Forwarder : public outlook::IDispatchLike {
public:
    Forwarder(outlook::DispatchPtr inner, std::function<void(outlook::DispId)> after)
        : inner_(std::move(inner)), after_(std::move(after)) {}
    outlook::Variant invoke(outlook::DispId id, outlook::DispatchFlags flags,
                            std::span<const outlook::Variant> args) override {
        // The inner call runs first, so after sees each call already completed; wrapping the
        // namespace as well means calls made on it, such as AddStore, reach after too.
        outlook::Variant result = inner_->invoke(id, flags, args);
        after_(id);
        if (id == outlook::dispid::kGetNamespace)
            return outlook::Variant::dispatch(std::make_shared<Forwarder>(result.asDispatch(), after_));
        return result;
    }
    outlook::DispId idOfName(std::string_view name) const override { return inner_->idOfName(name); }
    std::string typeName() const override { return inner_->typeName(); }

private:
    outlook::DispatchPtr inner_;
    std::function<void(outlook::DispId)> after_;
};

// The flag is set just after AddStore returns: the store stays in the profile, but no session is
// made and the store keeps its default display name.
TEST_F(StoreWriterTest, StopAfterTheStoreIsAttachedLeavesItUnnamed) {
    CStoreWriter w;
    outlook::ScopedClass stopping(outlook::ClassRegistry::global(), outlook::kOutlookProgId, [&w] {
        return std::make_shared<Forwarder>(outlook::makeOutlookApplication(), [&w](outlook::DispId id) {
            if (id == outlook::dispid::kAddStore) w.abortFlag = 1;
        });
    });
    EXPECT_FALSE(w.createPst(path("stopped.pst")));
    EXPECT_EQ(nullptr, w.session);  // the RDOSession is not even made
    EXPECT_EQ(nullptr, w.targetStore);
    EXPECT_EQ(std::vector<std::string>{path("stopped.pst")}, registry().load().profiles.at(0).stores);
    EXPECT_EQ("Personal Folders", pst::PstStore::open(path("stopped.pst"), false)->displayName());
}

TEST_F(StoreWriterTest, ListsNamedProfilesAndFailsTheExchangeRoad) {
    struct Case {
        const char* name;
        std::optional<outlook::ProfileList> file;
        bool result;
        std::vector<std::string> names;
    };
    for (const Case& c : std::initializer_list<Case>{
             // Outlook never used on this machine: the first use makes its default profile.
             {"no registry file", std::nullopt, true, {"Outlook"}},
             {"no profile", outlook::ProfileList{}, false, {}},
             {"empty names left out", outlook::ProfileList{{{"Outlook", {}}, {"", {}}, {"Work", {}}}, ""}, true, {"Outlook", "Work"}},
             {"only empty names", outlook::ProfileList{{{"", {}}, {"", {}}}, ""}, true, {}},
         }) {
        SCOPED_TRACE(c.name);
        // Removes the profiles file's folder, so the no-registry case starts without the file.
        fs::remove_all(fs::path(profiles_).parent_path());
        if (c.file) registry().save(*c.file);
        StoreTarget frame;
        std::vector<std::string> names;
        // Empty names are skipped; a list of only empty names still returns true with nothing
        // listed, while a file with no profiles returns false.
        EXPECT_EQ(c.result, frame.listExchangeProfiles(names));
        EXPECT_EQ(c.names, names);
        // Nothing listens on the discard port of this machine: the connection is refused.
        EXPECT_FALSE(frame.exchangeLogon(kNoServer, "ann", "pw"));
        EXPECT_EQ(nullptr, frame.writer()->targetStore);
        EXPECT_NE(std::string::npos, frame.writer()->lastError().find(kNoServer));
        EXPECT_NE(std::string::npos, frame.writer()->logonFailure().find("could not be reached"));
    }
    // A StoreTarget that never opened a writer refuses the Exchange logon too.
    StoreTarget none;
    EXPECT_FALSE(none.exchangeLogon(kNoServer, "ann", "pw"));
}

}  // namespace
}  // namespace save
