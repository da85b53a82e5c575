#include "platform/pst/ndb/ndb_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>

#include "tests/platform/pst/ndb/test_util.h"

namespace pst {
namespace {

using test::makeData;
using test::referenceFile;
using test::scratch;

TEST(NdbReference, ReadsOutlookMadeFiles) {
    for (const char* name : {"outlook-contacts-calendar.pst", "outlook-unicode-one-folder.pst",
                             "outlook-sample-one-message.pst"}) {
        SCOPED_TRACE(name);
        auto f = NdbFile::open(referenceFile(name), false);
        for (Nid nid : {NID_MESSAGE_STORE, NID_NAME_TO_ID_MAP, NID_ROOT_FOLDER, NID_HIERARCHY_TABLE_TEMPLATE,
                        NID_CONTENTS_TABLE_TEMPLATE, NID_ASSOC_CONTENTS_TABLE_TEMPLATE,
                        NID_SEARCH_CONTENTS_TABLE_TEMPLATE, NID_RECEIVE_FOLDER_TABLE,
                        NID_OUTGOING_QUEUE_TABLE, NID_ATTACHMENT_TABLE, NID_RECIPIENT_TABLE,
                        NID_CHANGE_HISTORY_TABLE, NID_TOMBSTONE_TABLE, NID_TOMBSTONE_DATE_TABLE})
            EXPECT_TRUE(f->hasNode(nid)) << hex(nid);
        EXPECT_EQ(NID_ROOT_FOLDER, f->parentOf(NID_ROOT_FOLDER));
        // The message store is a property context: a heap whose first block carries bSig 0xEC
        // and bClientSig 0xBC once decoded.
        NodeData store = f->readNode(NID_MESSAGE_STORE);
        ASSERT_FALSE(store.blocks.empty());
        ASSERT_GE(store.blocks[0].size(), 4u);
        EXPECT_EQ(0xEC, store.blocks[0][2]);
        EXPECT_EQ(0xBC, store.blocks[0][3]);
        for (Nid nid : f->nodes()) EXPECT_NO_THROW(f->readNode(nid)) << hex(nid);
    }
}

TEST(NdbRoundTrip, KeepsDataOfEveryShape) {
    struct Case {
        const char* name;
        size_t size;
        size_t blockSize;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"empty", 0, kMaxBlockData},
             {"one byte", 1, kMaxBlockData},
             {"one full block", kMaxBlockData, kMaxBlockData},
             {"two blocks (XBLOCK)", kMaxBlockData + 1, kMaxBlockData},
             {"uneven blocks", 50000, 3000},
             {"full XBLOCK", 1021 * 100, 100},
             {"XXBLOCK", 1022 * 100, 100},
         }) {
        SCOPED_TRACE(c.name);
        for (CryptMethod crypt : {CryptMethod::Permute, CryptMethod::None}) {
            std::string path = scratch("roundtrip.pst");
            NodeData data = makeData(c.size, 11, c.blockSize);
            {
                auto f = NdbFile::create(path, {crypt});
                f->writeNode(0x2004, NID_ROOT_FOLDER, data);
                EXPECT_EQ(data, f->readNode(0x2004));  // before the commit, from the buffer
                f->commit();
            }
            test::expectNoErrors(path);
            auto f = NdbFile::open(path, false);
            EXPECT_EQ(crypt, f->cryptMethod());
            EXPECT_EQ(data, f->readNode(0x2004));
            EXPECT_EQ(NID_ROOT_FOLDER, f->parentOf(0x2004));
        }
    }
}

TEST(NdbRoundTrip, KeepsNestedSubnodes) {
    std::string path = scratch("subnodes.pst");
    NodeData data = makeData(100, 1);
    for (Nid s = 1; s <= 700; ++s) {  // more than one SLBLOCK: an SIBLOCK above them
        NodeData sub = makeData(s % 5 == 0 ? 9000 : s, s);
        if (s % 100 == 0) sub.subnodes[0x25] = makeData(20, 3);
        if (s == 700) sub.subnodes[0x25].subnodes[0x45] = makeData(10, 4);
        data.subnodes[makeNid(NID_TYPE_LTP, s)] = std::move(sub);
    }
    {
        auto f = NdbFile::create(path);
        f->writeNode(0x200024, 0x8022, data);
        f->commit();
    }
    test::expectNoErrors(path);
    auto f = NdbFile::open(path, false);
    EXPECT_EQ(data, f->readNode(0x200024));
}

// Thousands of nodes over several sessions: B-trees of three levels, commits that append
// close behind what earlier commits wrote, and a checker that finds nothing to say.
TEST(NdbRoundTrip, ManyNodesBuildDeepTrees) {
    std::string path = scratch("many.pst");
    std::vector<Nid> nids;
    for (int session = 0; session < 3; ++session) {
        auto f = session ? NdbFile::open(path, true) : NdbFile::create(path);
        if (!session) f->writeNode(0x8022, 0, makeData(10, 1));
        for (int i = session * 2000; i < (session + 1) * 2000; ++i) {
            Nid nid = f->allocateNid(NID_TYPE_NORMAL_MESSAGE);
            nids.push_back(nid);
            NodeData d = makeData(40 + i % 300, uint32_t(i));
            if (i % 3 == 0) d.subnodes[0x671] = makeData(30, uint32_t(i) + 1);
            f->writeNode(nid, 0x8022, d);
            if (i % 1000 == 999) f->commit();
        }
        f->commit();
    }
    test::expectClean(path);
    nids.insert(nids.begin(), 0x8022);
    auto f = NdbFile::open(path, false);
    EXPECT_EQ(nids, f->nodes());
    for (int i = 0; i < 6000; i += 7) {
        NodeData d = makeData(40 + i % 300, uint32_t(i));
        if (i % 3 == 0) d.subnodes[0x671] = makeData(30, uint32_t(i) + 1);
        ASSERT_EQ(d, f->readNode(nids[i + 1])) << i;
    }
}

}  // namespace
}  // namespace pst

namespace pst {
namespace {

// A node rewritten with mostly the same blocks shares them with its old version; the blocks
// that only the old version used are gone, and the counts stay exact across reopening.
TEST(NdbRewrite, SharesUnchangedBlocksAndDropsTheRest) {
    std::string path = test::scratch("rewrite.pst");
    NodeData v1 = test::makeData(20 * kMaxBlockData, 5);
    v1.subnodes[0x41] = test::makeData(3000, 6);
    NodeData v2 = v1;
    v2.blocks[7][100] ^= 0xFF;
    v2.blocks.push_back(base::Bytes(10, 1));
    {
        auto f = NdbFile::create(path);
        f->writeNode(0x2004, 0x122, v1);
        f->commit();
    }
    {
        auto f = NdbFile::open(path, true);
        uint64_t before = f->fileSize();
        f->writeNode(0x2004, 0x122, v2);
        f->commit();
        // Only the changed block, the new one, the XBLOCK over them and a few pages were written.
        EXPECT_LT(f->fileSize() - before, 64 * 1024u);
        EXPECT_EQ(v2, f->readNode(0x2004));
    }
    test::expectNoErrors(path);
    auto f = NdbFile::open(path, true);
    EXPECT_EQ(v2, f->readNode(0x2004));
    f->writeNode(0x2004, 0x122, v1);
    f->deleteNode(0x2004);
    f->deleteNode(0x9999);
    f->commit();
    EXPECT_FALSE(f->hasNode(0x2004));
    test::expectClean(path);
    auto g = NdbFile::open(path, false);
    EXPECT_TRUE(g->nodes().empty());
}

// Within one session the hashes of a node's blocks are those taken when they were written, not
// read back: versions that come back, with and without a commit between them, must still share
// only blocks of equal bytes and leave exact reference counts.
TEST(NdbRewrite, SharesBlocksAcrossRewritesInOneSession) {
    std::string path = test::scratch("rewrites.pst");
    NodeData a = test::makeData(12 * kMaxBlockData, 7);
    a.subnodes[0x41] = test::makeData(2 * kMaxBlockData, 8);
    NodeData b = a;
    b.blocks[3][0] ^= 0xFF;
    b.subnodes[0x41].blocks[1][5] ^= 0xFF;
    NodeData c = b;
    c.blocks.erase(c.blocks.begin() + 5);
    c.blocks[3] = a.blocks[3];
    struct Step {
        const NodeData* data;
        bool commit;
    };
    auto f = NdbFile::create(path);
    int step = 0;
    for (const Step& s : std::initializer_list<Step>{
             {&a, true}, {&b, false}, {&c, false}, {&a, true}, {&c, true}, {&b, true}}) {
        SCOPED_TRACE(step++);
        f->writeNode(0x2004, 0, *s.data);
        if (s.commit) f->commit();
        ASSERT_EQ(*s.data, f->readNode(0x2004));
    }
    f.reset();
    test::expectClean(path);
}

}  // namespace
}  // namespace pst

namespace pst {
namespace {

// Input the format cannot hold fails that one call; the file stays writable.
TEST(NdbWrite, RejectsNodesTheFormatCannotHold) {
    std::string path = test::scratch("reject.pst");
    auto f = NdbFile::create(path);
    NodeData tooBig{{base::Bytes(kMaxBlockData + 1)}, {}, {}};
    NodeData deepSub = test::makeData(10, 1);
    for (int i = 0; i < 20; ++i) deepSub = NodeData{{base::Bytes(1)}, {{0x41, deepSub}}, {}};
    NodeData bigInSub;
    bigInSub.subnodes[0x41] = tooBig;
    for (const NodeData* bad : {&tooBig, &deepSub, &bigInSub}) EXPECT_THROW(f->writeNode(0x2004, 0, *bad), PstError);
    EXPECT_FALSE(f->hasNode(0x2004));
    f->writeNode(0x2024, 0, test::makeData(10, 2));
    f->commit();
    test::expectClean(path);
    EXPECT_THROW(NdbFile::open(path, false)->writeNode(0x2044, 0, {}), PstError);  // read-only
}


// `data` for `nid` (or its subnode `subnode`), whose stored version is `stored`, with each
// block that equals the block at the same place of `stored` given as a reference to it.
NodeData byReference(const NdbFile& f, Nid nid, const NodeData& stored, const NodeData& data,
                     std::optional<Nid> subnode = std::nullopt) {
    NodeData out = data;
    std::vector<Bid> current = f.dataBlocks(nid, subnode);
    out.sameAs.assign(out.blocks.size(), 0);
    for (size_t i = 0; i < out.blocks.size() && i < current.size(); ++i) {
        if (stored.blocks.at(i) != out.blocks[i]) continue;
        out.sameAs[i] = current[i];
        out.blocks[i].clear();
    }
    return out;
}

void damageBlock(const std::string& path, Bid bid) {
    uint64_t ib = NdbFile::open(path, false)->blockInfo(bid)->ib;
    std::FILE* io = std::fopen(path.c_str(), "r+b");
    ASSERT_TRUE(io);
    std::fseek(io, long(ib), SEEK_SET);
    int c = std::fgetc(io);
    std::fseek(io, long(ib), SEEK_SET);
    std::fputc(c ^ 0xFF, io);
    std::fclose(io);
}

// A node that grows at its end, written again and again with its unchanged blocks (its own and
// a subnode's) as references: the file holds the full data with exact reference counts, and a
// referenced block is not even read: damaged on disk before the writes, it goes unnoticed.
// A node written with another's subnodes shares their tree: one more reference on its top
// block, nothing under it written again, and each node keeps what it has when the other one is
// rewritten or deleted, with exact reference counts throughout.
TEST(NdbSharedSubnodes, StayWithEachNodeThroughRewritesAndDeletes) {
    std::string path = scratch("shared-subnodes.pst");
    NodeData a = makeData(300, 31);
    for (Nid s = 1; s <= 40; ++s) a.subnodes[makeNid(NID_TYPE_LTP, s)] = makeData(s * 400, s);
    const Nid nested = makeNid(NID_TYPE_LTP, 3);
    a.subnodes[nested].subnodes[0x25] = makeData(20, 3);
    NodeData b = makeData(5000, 32);
    {
        auto f = NdbFile::create(path);
        f->writeNode(0x2004, 0x8022, a);
        f->commit();
    }
    auto f = NdbFile::open(path, true);
    const uint64_t before = f->fileSize();
    ASSERT_TRUE(f->writeNodeSharingSubnodes(0x2024, 0x8042, b, 0x2004));
    Bid shared = f->nodeInfo(0x2004)->bidSub;
    EXPECT_EQ(shared, f->nodeInfo(0x2024)->bidSub);
    EXPECT_EQ(kRefBase + 2, f->blockInfo(shared)->cRef);
    EXPECT_EQ(0x8042u, f->parentOf(0x2024));
    EXPECT_EQ(b.blocks, f->readNodeData(0x2024));
    EXPECT_EQ(a.subnodes, f->readNode(0x2024).subnodes);
    f->commit();
    EXPECT_LT(f->fileSize() - before, 64 * 1024u);  // b's data and a few pages, not a's subnodes
    test::expectNoErrors(path);

    // Bad requests change nothing.
    EXPECT_THROW(f->writeNodeSharingSubnodes(0x2024, 0, b, 0x2004), PstError);   // exists
    EXPECT_THROW(f->writeNodeSharingSubnodes(0x2044, 0, b, 0x9999), PstError);   // no source
    NodeData withSubnodes = b;
    withSubnodes.subnodes[0x41] = makeData(10, 1);
    EXPECT_THROW(f->writeNodeSharingSubnodes(0x2044, 0, withSubnodes, 0x2004), PstError);
    EXPECT_FALSE(f->hasNode(0x2044));

    // The source rewritten with changed subnodes: the sharer keeps the old ones.
    NodeData a2 = a;
    a2.subnodes[nested].blocks[0][0] ^= 0xFF;
    a2.subnodes.erase(makeNid(NID_TYPE_LTP, 7));
    f->writeNode(0x2004, 0x8022, a2);
    f->commit();
    test::expectNoErrors(path);
    EXPECT_EQ(a.subnodes, f->readNode(0x2024).subnodes);
    EXPECT_EQ(a2, f->readNode(0x2004));

    // A second sharer of the sharer, then deletes in turn.
    ASSERT_TRUE(f->writeNodeSharingSubnodes(0x2044, 0x8042, b, 0x2024));
    f->deleteNode(0x2024);
    f->commit();
    test::expectNoErrors(path);
    EXPECT_EQ(a.subnodes, f->readNode(0x2044).subnodes);
    f->deleteNode(0x2044);
    f->deleteNode(0x2004);
    f->commit();
    test::expectClean(path);
    EXPECT_TRUE(NdbFile::open(path, false)->nodes().empty());
}

TEST(NdbReferences, ShareTheNamedBlocksUnread) {
    struct Case {
        const char* name;
        size_t blocks;
        size_t blockSize;
        bool damaged;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"one block", 1, 500, false},
             {"XBLOCK", 30, 1000, false},
             {"XXBLOCK", 1030, 100, false},
             {"XBLOCK, first block damaged", 30, 1000, true},
         }) {
        SCOPED_TRACE(c.name);
        std::string path = scratch("references.pst");
        NodeData data = makeData(c.blocks * c.blockSize, 21, c.blockSize);
        data.subnodes[0x41] = makeData(5 * 700, 22, 700);
        data.subnodes[0x61] = makeData(10, 23);
        {
            auto f = NdbFile::create(path);
            f->writeNode(0x2004, 0, data);
            f->commit();
        }
        Bid first = NdbFile::open(path, false)->dataBlocks(0x2004).at(0);
        auto f = NdbFile::open(path, true);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            NodeData next = data;
            next.blocks.back()[0] ^= 0xFF;
            next.blocks.push_back(base::Bytes(50, uint8_t(round)));
            next.subnodes[0x41].blocks.push_back(base::Bytes(20, uint8_t(round)));
            NodeData refs = byReference(*f, 0x2004, data, next);
            refs.subnodes[0x41] =
                byReference(*f, 0x2004, data.subnodes[0x41], next.subnodes[0x41], Nid(0x41));
            if (c.damaged && round == 0) {
                f.reset();
                damageBlock(path, first);
                f = NdbFile::open(path, true);
            }
            ASSERT_EQ(c.blocks > 1 || round > 0, refs.refersToBlocks());
            f->writeNode(0x2004, 0, refs);
            f->commit();
            data = next;
        }
        if (c.damaged) {
            EXPECT_EQ(first, f->dataBlocks(0x2004).at(0));
            EXPECT_THROW(f->readNode(0x2004), PstError);
            continue;
        }
        EXPECT_EQ(data, f->readNode(0x2004));
        uint16_t once = f->blockInfo(f->dataBlocks(0x2004).back())->cRef;
        for (Bid bid : f->dataBlocks(0x2004)) EXPECT_EQ(once, f->blockInfo(bid)->cRef) << hex(bid);
        EXPECT_TRUE(f->dataBlocks(0x2004, Nid(0x81)).empty());
        f.reset();
        test::expectClean(path);
    }
}

// A reference to anything but a data block of the node's current version at the same place
// fails that write before anything changes; the node, the last commit and the file's
// writability stay.
TEST(NdbReferences, RejectsForeignAndStaleBlocks) {
    std::string path = scratch("bad-references.pst");
    NodeData v1 = makeData(20 * 1000, 31, 1000);
    v1.subnodes[0x41] = makeData(3 * 1000, 32, 1000);
    v1.subnodes[0x61] = makeData(3 * 1000, 33, 1000);
    auto f = NdbFile::create(path);
    f->writeNode(0x2004, 0, v1);
    f->writeNode(0x2024, 0, makeData(3 * 1000, 34, 1000));
    f->commit();
    Bid stale = f->dataBlocks(0x2004)[0];
    NodeData v2 = v1;
    v2.blocks[0][0] ^= 0xFF;
    f->writeNode(0x2004, 0, v2);
    f->commit();

    NodeData good = byReference(*f, 0x2004, v2, v2);
    for (Nid sub : {Nid(0x41), Nid(0x61)})
        good.subnodes[sub] = byReference(*f, 0x2004, v2.subnodes[sub], v2.subnodes[sub], sub);
    auto refer = [](NodeData& d, Bid bid) {
        d.sameAs.assign(d.blocks.size(), 0);
        d.sameAs[1] = bid;
        d.blocks[1].clear();
    };
    const std::vector<Bid> own = f->dataBlocks(0x2004), sub41 = f->dataBlocks(0x2004, Nid(0x41));
    struct Case {
        const char* name;
        Nid nid;
        std::function<void(NodeData&)> spoil;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"another node's block", 0x2004,
              [&](NodeData& d) { refer(d, f->dataBlocks(0x2024)[1]); }},
             {"a block of an earlier version", 0x2004, [&](NodeData& d) { refer(d, stale); }},
             {"the data tree's XBLOCK", 0x2004,
              [&](NodeData& d) { refer(d, f->nodeInfo(0x2004)->bidData); }},
             {"a subnode's block", 0x2004, [&](NodeData& d) { refer(d, sub41[1]); }},
             {"the node's block in a subnode", 0x2004,
              [&](NodeData& d) { refer(d.subnodes[0x41], own[1]); }},
             {"another subnode's block", 0x2004,
              [&](NodeData& d) { refer(d.subnodes[0x61], sub41[1]); }},
             {"a block in a subnode the node lacks", 0x2004,
              [&](NodeData& d) {
                  d.subnodes[0x81] = makeData(3 * 1000, 35, 1000);
                  refer(d.subnodes[0x81], sub41[1]);
              }},
             {"a node written for the first time", 0x2044, [](NodeData&) {}},
             {"a block given with its bytes", 0x2004,
              [&](NodeData& d) { d.blocks[1] = v2.blocks[1]; }},
             {"fewer references than blocks", 0x2004, [](NodeData& d) { d.sameAs.pop_back(); }},
         }) {
        SCOPED_TRACE(c.name);
        NodeData bad = good;
        c.spoil(bad);
        EXPECT_THROW(f->writeNode(c.nid, 0, bad), PstError);
        EXPECT_FALSE(f->hasUncommittedChanges());
        EXPECT_EQ(v2, f->readNode(0x2004));
    }
    EXPECT_FALSE(f->hasNode(0x2044));
    f->writeNode(0x2004, 0, good);
    f->commit();
    EXPECT_EQ(v2, f->readNode(0x2004));
    f.reset();
    test::expectClean(path);
}

}  // namespace
}  // namespace pst
