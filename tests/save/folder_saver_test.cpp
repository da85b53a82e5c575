/*
 * Tests CFolderSaver, which reads the items of one source folder through the reader, opens a
 * target folder through its openTargetFolder callback and writes each item there. Along the way it
 * moves two progress bars, counts written, copied and failed items, and keeps a report of each
 * failure. FolderSaverTest points the callback at a fake folder whose shared log records each
 * created item, its message class, whether it was saved and how often the folder was saved.
 * RepeatedDocumentTest writes into real PST stores instead, where a document listed again in the
 * same store is copied from its written message. The last test uses the beforeApply and beforeItem
 * hooks to hold back the writing side while items queue up.
 */
#include "save/folder_saver.h"
#include "save/mail_transfer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/outlook/object_dispids.h"
#include "platform/outlook/rdo_objects.h"
#include "platform/outlook/store_cache.h"
#include "platform/pst/messaging/property_tags.h"
#include "tests/save/transfer_fixture.h"

namespace transfertest {
namespace {

// Records every position and text the saver reports; setPosition hands the latest text to onText,
// so a test can act at the moment an item's progress moves.
struct Bar : notes::ItemProgress {
    void setPosition(int percent) override {
        positions.push_back(percent);
        if (onText && !texts.empty()) onText(texts.back());
    }
    void setText(const std::string& text) override { texts.push_back(text); }
    std::vector<int> positions;
    std::vector<std::string> texts;
    std::function<void(const std::string&)> onText;
};

class FolderSaverTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        // Bar A gets the item-by-item progress through the folder and bar B the progress within
        // one item.
        reader.itemProgressA = &barA;
        reader.itemProgressB = &barB;
        saver.reader = &reader;
        // Records every requested path and returns the folder member as it is at call time, so a
        // test that sets folder before saveFolder changes what the saver gets.
        saver.openTargetFolder = [this](const notes::FolderPath& path) {
            opened.push_back(path);
            return folder;
        };
    }
    // Message classes of the logged items, in creation order.
    std::vector<std::string> classes() const {
        std::vector<std::string> out;
        for (const auto& item : log->items) out.push_back(item->messageClass);
        return out;
    }

    Bar barA, barB;
    save::CFolderSaver saver;
    // Shares the fixture's log, so the items it creates show up in log->items.
    DispatchPtr folder = std::make_shared<FakeFolder>(log);
    std::vector<std::string> opened;
};

TEST_F(FolderSaverTest, ThreeDocumentsMoveBothBars) {
    // The inbox fixture holds three documents.
    EXPECT_EQ(1, saver.saveFolder("($Inbox)\\"));
    EXPECT_EQ(std::vector<std::string>{"($Inbox)\\"}, opened);
    EXPECT_EQ((std::vector<std::string>{"Saving Item 1 of 3 ...", "Saving Item 2 of 3 ...",
                                        "Saving Item 3 of 3 ..."}),
              barA.texts);
    // Each position is the share of items done, as a whole percent: 100/3 = 33, 200/3 = 66, then
    // 100.
    EXPECT_EQ((std::vector<int>{33, 66, 100}), barA.positions);
    // Body export moves bar B within an item too; each item starts at 0 and ends at 100.
    ASSERT_FALSE(barB.positions.empty());
    EXPECT_EQ(0, barB.positions.front());
    EXPECT_EQ(100, barB.positions.back());
    EXPECT_EQ((std::vector<std::string>{"IPM.Post", "IPM.Post", "IPM.Appointment"}), classes());
    for (const auto& item : log->items) EXPECT_TRUE(item->saved);
    EXPECT_EQ(3, saver.counts.written);
    EXPECT_EQ(0, saver.counts.failed);
    // After every item, after the loop, and once more for the folder.
    EXPECT_EQ(5, log->folderSaves);
}

TEST_F(FolderSaverTest, NestedFolderHandsEachKindToItsCreator) {
    EXPECT_EQ(1, saver.saveFolder("Projects\\Kinds\\"));
    EXPECT_EQ((std::vector<std::string>{"IPM.Task", "IPM.Activity", "IPM.Contact"}), classes());
}

TEST_F(FolderSaverTest, FoldersWithoutItems) {
    struct Case {
        const char* path;
        int result;
    };
    // Each case must still open the target with its path exactly as given, even the empty one, and
    // write nothing; only the empty name makes saveFolder return 0.
    for (const Case& c : std::initializer_list<Case>{
             {"Empty\\", 1},       // the target folder is still made
             {"Not there\\", 1},   // nothing to read: nothing written
             {"", 0},              // no name at all
         }) {
        SCOPED_TRACE(c.path);
        opened.clear();
        EXPECT_EQ(c.result, saver.saveFolder(c.path));
        EXPECT_EQ(std::vector<std::string>{c.path}, opened);
        EXPECT_TRUE(barA.texts.empty());
        EXPECT_TRUE(log->items.empty());
    }
}

TEST_F(FolderSaverTest, FailingItemIsCountedAndTheOthersWritten) {
    log->failingPut = 0x60040049;  // the appointment's location
    // One failing item does not stop the folder: the other two are written, the error is kept, and
    // no EML transfer file is left behind.
    EXPECT_EQ(1, saver.saveFolder("($Inbox)\\"));
    EXPECT_EQ(2, saver.counts.written);
    EXPECT_EQ(1, saver.counts.failed);
    EXPECT_NE("", saver.lastItemError);
    EXPECT_FALSE(std::filesystem::exists(save::emlTransferPath()));
    // The report names the item: folder, note ID, subject and reason.
    ASSERT_EQ(1u, saver.failedItems.size());
    const save::FailedItem& f = saver.failedItems[0];
    EXPECT_EQ("($Inbox)", f.folder);
    EXPECT_EQ(mb.ids["appointment"], f.noteId);
    EXPECT_EQ("Review", f.subject);
    EXPECT_EQ(saver.lastItemError, f.reason);
}

// With a null target every item fails, yet saveFolder still returns 1 for the folder.
TEST_F(FolderSaverTest, NoTargetFolderFailsEveryItem) {
    folder = nullptr;
    EXPECT_EQ(1, saver.saveFolder("($Inbox)\\"));
    EXPECT_EQ(0, saver.counts.written);
    EXPECT_EQ(3, saver.counts.failed);
}

TEST_F(FolderSaverTest, StopDuringAnItemCompletesItAndWritesNoMore) {
    // The stop is raised at the first position reported after the text for item 2; that item is
    // still finished and saved, and item 3 is never created.
    barA.onText = [this](const std::string& text) {
        if (text == "Saving Item 2 of 3 ...") reader.stopRequested = 1;
    };
    EXPECT_EQ(1, saver.saveFolder("($Inbox)\\"));
    ASSERT_EQ(2u, log->items.size());
    EXPECT_TRUE(log->items[1]->saved);
    EXPECT_EQ(2, saver.counts.written);
    EXPECT_TRUE(saver.stoppedEarly) << "the road must not count the folder as done";
}

// A PST item that refuses the subject "Ancient", as a store refuses an item it cannot take;
// every other call goes to the item.
class RefusingItem : public outlook::IDispatchLike {
public:
    // Wraps another dispatch object and forwards every call but one: a one-argument property put
    // to dispatch id 0 with the value "Ancient" throws an automation error instead.
    explicit RefusingItem(DispatchPtr item) : item_(std::move(item)) {}
    Variant invoke(DispId id, outlook::DispatchFlags flags,
                   std::span<const Variant> args) override {
        if (id == 0x0 && flags == outlook::DispatchFlags::PropertyPut && args.size() == 1 &&
            args[0] == Variant::bstr("Ancient"))
            throw outlook::AutomationError(0x80040116, "the store refuses this item");
        return item_->invoke(id, flags, args);
    }
    DispId idOfName(std::string_view name) const override { return item_->idOfName(name); }
    std::string typeName() const override { return item_->typeName(); }

private:
    DispatchPtr item_;
};

// A PST folder whose item list makes RefusingItems.
class RefusingFolder : public outlook::RdoFolder {
public:
    using RdoFolder::RdoFolder;
    // Only the result of the kItems call is changed: the item list is wrapped so that every item
    // its kAdd creates comes back wrapped as a RefusingItem.
    Variant invoke(DispId id, outlook::DispatchFlags flags, Args args) override {
        Variant v = RdoFolder::invoke(id, flags, args);
        if (id != outlook::dispid::kItems) return v;
        // The list's wrapper is itself a RefusingItem over the real list, forwarding every call
        // and wrapping only the result of kAdd.
        struct Items : RefusingItem {
            using RefusingItem::RefusingItem;
            Variant invoke(DispId id, outlook::DispatchFlags flags,
                           std::span<const Variant> args) override {
                Variant added = RefusingItem::invoke(id, flags, args);
                if (id != outlook::dispid::kAdd) return added;
                return Variant::dispatch(std::make_shared<RefusingItem>(added.asDispatch()));
            }
        };
        return Variant::dispatch(std::make_shared<Items>(v.asDispatch()));
    }
};

// Documents listed in two folders, written into real PST stores; the store refuses "Ancient".
class RepeatedDocumentTest : public TransferTest {
protected:
    // Each test starts with a fresh store named first and a mailbox that lists the same documents
    // in both ($Inbox) and ($All), one of them with the subject Ancient.
    void SetUp() override {
        TransferTest::SetUp();
        store = newStore("first");
        RepeatsMailbox repeats = makeRepeatsMailbox(mb.dir);
        mail = repeats.mail;
        journal = repeats.journal;
        broken = repeats.ancient;
        const std::string path = repeats.path;
        ASSERT_EQ(1, reader.openDatabase(path, "")) << reader.lastError;
        saver.reader = &reader;
        // The callback reads the store member at every call, so replacing store sends later
        // folders to the new store; each folder is the store's top folder for the path, wrapped so
        // it refuses Ancient.
        saver.openTargetFolder = [this](const notes::FolderPath& p) {
            return std::make_shared<RefusingFolder>(store, topFolder(*store, p));
        };
    }
    std::shared_ptr<pst::PstStore> newStore(const std::string& name) {
        return outlook::createStore(mb.dir + "/" + name + ".pst");
    }
    // The messages of a top folder, by subject.
    std::map<std::string, pst::Message> messages(pst::PstStore& s, const std::string& folder) {
        // Keyed by subject, so the fixture's subjects must be distinct; emplace keeps the first
        // message of a repeated subject.
        std::map<std::string, pst::Message> out;
        for (pst::Nid nid : s.messages(*s.findFolder(s.ipmSubtree(), folder))) {
            pst::Message m = s.openMessage(nid);
            out.emplace(m.get(pst::PidTagSubject)->text(), std::move(m));
        }
        return out;
    }

    save::CFolderSaver saver;
    std::shared_ptr<pst::PstStore> store;
    NOTEID mail = 0, journal = 0, broken = 0;
};

// The properties in which two maps differ, but for what the time of writing makes.
std::vector<std::string> differences(const pst::PropertyMap& a, const pst::PropertyMap& b) {
    // Creation time, last modification time and search key are set at write time, so they are left
    // out of the comparison.
    auto lasting = [](pst::PropTag tag) {
        return tag != pst::PidTagCreationTime && tag != pst::PidTagLastModificationTime &&
               tag != pst::PidTagSearchKey;
    };
    std::vector<std::string> out;
    // Lists tags of a that are missing from b or hold another value there, then tags only b has,
    // marked as added.
    for (const auto& [tag, v] : a) {
        auto other = b.find(tag);
        if (lasting(tag) && (other == b.end() || !(other->second == v)))
            out.push_back(pst::tagText(tag));
    }
    for (const auto& [tag, v] : b)
        if (lasting(tag) && a.find(tag) == a.end()) out.push_back(pst::tagText(tag) + " added");
    return out;
}

TEST_F(RepeatedDocumentTest, ALaterListingCopiesTheWrittenItemAndRepeatsAFailure) {
    // The first listing writes the two documents and fails Ancient.
    ASSERT_EQ(1, saver.saveFolder("($Inbox)\\"));
    ASSERT_EQ(2, saver.counts.written) << saver.lastItemError;
    // Changed in the store after its write: a copy carries the change, a second read of the
    // document would not.
    pst::Nid first = store->messages(*store->findFolder(store->ipmSubtree(), "($Inbox)"))[0];
    // Importance 2 is saved on the first inbox message here and looked for on its ($All) copy
    // below.
    pst::Message changed = store->openMessage(first);
    changed.set(pst::PidTagImportance, pst::PropValue::longValue(2));
    changed.save();

    // The second listing copies the two written documents and fails Ancient again with the same
    // reason. Copies also count as written, so written goes from 2 to 4.
    ASSERT_EQ(1, saver.saveFolder("($All)\\"));
    EXPECT_EQ(4, saver.counts.written);
    EXPECT_EQ(2, saver.counts.copied);
    EXPECT_EQ(2, saver.counts.failed);
    ASSERT_EQ(2u, saver.failedItems.size());
    EXPECT_EQ("($Inbox)", saver.failedItems[0].folder);
    EXPECT_EQ("($All)", saver.failedItems[1].folder);
    for (const save::FailedItem& f : saver.failedItems) {
        EXPECT_EQ(broken, f.noteId);
        EXPECT_EQ("Ancient", f.subject);
        EXPECT_EQ(saver.failedItems[0].reason, f.reason);
        EXPECT_NE("", f.reason);
    }

    // After the commit, each folder must hold two messages.
    store->commit();
    for (const char* folder : {"($Inbox)", "($All)"}) {
        pst::FolderInfo info = store->folderInfo(*store->findFolder(store->ipmSubtree(), folder));
        EXPECT_EQ(2, info.contentCount) << folder;
    }
    auto inbox = messages(*store, "($Inbox)");
    auto all = messages(*store, "($All)");
    ASSERT_EQ(2u, all.size());
    for (const auto& [subject, written] : inbox) {
        SCOPED_TRACE(subject);
        const pst::Message& copy = all.at(subject);
        // The copy is a message of its own, with a new node id and search key, but every other
        // lasting property, every recipient and every attachment matches.
        EXPECT_NE(written.nid(), copy.nid());
        EXPECT_EQ(std::vector<std::string>{}, differences(written.properties(), copy.properties()));
        EXPECT_NE(written.get(pst::PidTagSearchKey), copy.get(pst::PidTagSearchKey));
        EXPECT_EQ(written.recipients(), copy.recipients());
        ASSERT_EQ(written.attachments().size(), copy.attachments().size());
        for (size_t i = 0; i < copy.attachments().size(); ++i)
            EXPECT_EQ(std::vector<std::string>{},
                      differences(written.attachments()[i], copy.attachments()[i]));
    }
    // Quarterly figures keeps the importance set after its write, along with its two attachments
    // and two recipients.
    EXPECT_EQ(2, all.at("Quarterly figures").get(pst::PidTagImportance)->asInt());
    EXPECT_EQ(2u, all.at("Quarterly figures").attachments().size());
    EXPECT_EQ(2u, all.at("Quarterly figures").recipients().size());
    // The journal's creation date is the document's, in the copy too.
    EXPECT_EQ(inbox.at("Diary").get(pst::PidTagCreationTime),
              all.at("Diary").get(pst::PidTagCreationTime));
}

// Each new store gets fresh writes whether or not forgetWrittenItems is called, and a repeat
// listing inside that store copies again.
TEST_F(RepeatedDocumentTest, AnotherStoreGetsItsOwnWrites) {
    ASSERT_EQ(1, saver.saveFolder("($Inbox)\\"));
    // A new store the saver is not told about, then one it is told about.
    for (const char* name : {"second", "third"}) {
        SCOPED_TRACE(name);
        store = newStore(name);
        if (std::string(name) == "third") saver.forgetWrittenItems();
        // Counts carry on from earlier calls, so they are compared with a snapshot.
        save::ItemCounts before = saver.counts;
        ASSERT_EQ(1, saver.saveFolder("($All)\\"));
        EXPECT_EQ(before.written + 2, saver.counts.written) << saver.lastItemError;
        EXPECT_EQ(before.copied, saver.counts.copied);
        // Ancient fails again in each new store.
        EXPECT_EQ(before.failed + 1, saver.counts.failed);
        EXPECT_EQ(2u, messages(*store, "($All)").size());
        // Listed again in the same store: copied.
        ASSERT_EQ(1, saver.saveFolder("($Inbox)\\"));
        EXPECT_EQ(before.copied + 2, saver.counts.copied);
    }
}

// The writing thread is held until the worker reaches the third document, so that the first two
// wait in the queue together: they are written in their order, a failing one fails alone, and
// a stop leaves nothing half written.
TEST_F(FolderSaverTest, QueuedItemsKeepTheirOrderFailAloneAndFinishAfterStop) {
    // Each case gives the dispatch id whose put fails, whether the stop comes at the third
    // document, and the expected classes, saved flags, written count and failing documents.
    struct Case {
        const char* name;
        DispId failingPut;
        bool stopAtThird;
        std::vector<std::string> classes;
        std::vector<bool> saved;
        long written;
        std::vector<std::string> failed;  // the documents, by their fixture names
    };
    for (const Case& c : std::initializer_list<Case>{
             {"the journal's creation time fails",
              0x29,
              false,
              {"IPM.Task", "IPM.Activity", "IPM.Contact"},
              {true, false, true},
              2,
              {"journal"}},
             {"stop before the third document",
              -1,
              true,
              {"IPM.Task", "IPM.Activity"},
              {true, true},
              2,
              {}},
         }) {
        SCOPED_TRACE(c.name);
        // Both cases share the fixture, so the log, counts, report, stop flag and stoppedEarly are
        // reset first.
        log->items.clear();
        log->failingPut = c.failingPut;
        reader.stopRequested = 0;
        saver.counts = {};
        saver.failedItems.clear();
        saver.stoppedEarly = false;

        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        int reached = 0;
        // Stays 99 if the third document is never reached, which fails the check below.
        size_t writtenBeforeThird = 99;
        // Runs before each queued item is applied and blocks until release, so nothing is written
        // while the worker reads the first documents.
        saver.beforeApply = [&](const save::QueuedItem&) {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release; });
        };
        // Counts the documents the worker reaches. At the third it records how many items were
        // written, raises the stop if the case asks for it, and only then releases the writer, so
        // the stop is already set when writing resumes.
        saver.beforeItem = [&] {
            if (++reached != 3) return;
            writtenBeforeThird = log->items.size();
            if (c.stopAtThird) reader.stopRequested = 1;
            std::lock_guard lock(mutex);
            release = true;
            released.notify_all();
        };
        EXPECT_EQ(1, saver.saveFolder("Projects\\Kinds\\"));

        // Zero means the first two documents were both still queued when the third was reached.
        EXPECT_EQ(0u, writtenBeforeThird) << "two items waited in the queue";
        EXPECT_EQ(c.classes, classes());
        std::vector<bool> saved;
        for (const auto& item : log->items) saved.push_back(item->saved);
        // In the failing case the journal's item exists but is not saved, while the item after it
        // still is.
        EXPECT_EQ(c.saved, saved);
        EXPECT_EQ(c.written, saver.counts.written);
        EXPECT_EQ(long(c.failed.size()), saver.counts.failed);
        ASSERT_EQ(c.failed.size(), saver.failedItems.size());
        for (size_t i = 0; i < c.failed.size(); ++i) {
            EXPECT_EQ(mb.ids[c.failed[i]], saver.failedItems[i].noteId);
            // The report's folder has no trailing backslash.
            EXPECT_EQ("Projects\\Kinds", saver.failedItems[i].folder);
            EXPECT_EQ("Diary", saver.failedItems[i].subject);
        }
        EXPECT_EQ(c.stopAtThird, saver.stoppedEarly);
    }
}

}  // namespace
}  // namespace transfertest
