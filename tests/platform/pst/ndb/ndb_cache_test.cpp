// The B-trees keep only a bounded number of clean leaves in memory and read the others back
// from their pages: with any bound the file must behave, and be written, exactly as with all
// leaves in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/bytes.h"
#include "platform/pst/ndb/ndb_file.h"
#include "platform/pst/ndb/page.h"
#include "tests/platform/pst/ndb/test_util.h"

namespace pst {
namespace {

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

NodeData nodeData(uint32_t i, int version) {
    NodeData d = test::makeData(30 + i % 200, i * 7 + uint32_t(version));
    if (i % 4 == 0) d.subnodes[0x671] = test::makeData(20 + i % 50, i + 1);
    return d;
}

constexpr Nid kBig = 0x8042;  // a folder NID: apart from the messages

NodeData bigNode(int version) {
    NodeData d = test::makeData(300 * 1000, 9, 1000);
    d.blocks[150][0] ^= uint8_t(version);
    return d;
}

// Sessions of writes, rewrites (shared blocks: reference counts in old leaves), deletions
// (leaves that empty), inserts between existing keys (splits of old leaves) and lookups
// everywhere, with every answer written to a log. Several thousand nodes and blocks make
// hundreds of NBT and BBT leaves.
std::string runScript(const std::string& path, size_t cachedLeaves) {
    std::ostringstream log;
    NdbOptions options;
    options.cachedLeaves = cachedLeaves;
    std::vector<Nid> nids;
    auto observe = [&](const NdbFile& f, Nid nid) {
        auto info = f.nodeInfo(nid);
        log << hex(nid) << ':';
        if (!info) {
            log << "absent\n";
            return;
        }
        log << hex(info->bidData) << '/' << hex(info->bidSub) << '/' << hex(info->parent);
        if (info->bidData) {
            auto b = f.blockInfo(info->bidData);
            log << " ib " << hex(b->ib) << " cb " << b->cb << " ref " << b->cRef;
        }
        log << " size " << f.readNode(nid).blocks.size() << '\n';
    };
    {
        auto f = NdbFile::create(path, options);
        f->writeNode(0x8022, 0, test::makeData(10, 1));
        for (uint32_t i = 0; i < 3000; ++i) {
            Nid nid = f->allocateNid(NID_TYPE_NORMAL_MESSAGE);
            nids.push_back(nid);
            f->writeNode(nid, 0x8022, nodeData(i, 0));
            if (i % 700 == 699) f->commit();
            if (i == 1000) f->writeNode(kBig, 0x8022, bigNode(0));
        }
        f->commit();
    }
    {
        auto f = NdbFile::open(path, true, options);
        for (size_t i = 0; i < nids.size(); i += 37) observe(*f, nids[i]);
        // Old leaves change: rewrites share their subnode blocks, deletions empty whole runs.
        for (uint32_t i = 0; i < 3000; i += 5) f->writeNode(nids[i], 0x8022, nodeData(i, 1));
        for (uint32_t i = 100; i < 400; ++i) f->deleteNode(nids[i]);
        // Its blocks span several leaves: each shared one gains a reference in its leaf before
        // the old version gives its references back.
        f->writeNode(kBig, 0x8022, bigNode(1));
        observe(*f, kBig);
        f->commit();
        // NIDs below the existing ones and back in the gap the deletions left split leaves
        // read back from disk.
        for (uint32_t i = 0; i < 60; ++i) {
            Nid nid = makeNid(NID_TYPE_NORMAL_MESSAGE, 2 * i + 1);
            f->writeNode(nid, 0x8022, nodeData(i, 2));
            observe(*f, nid);
        }
        for (uint32_t i = 100; i < 400; i += 3) {
            f->writeNode(nids[i], 0x8022, nodeData(i, 3));
            observe(*f, nids[i]);
        }
        for (size_t i = 0; i < nids.size(); i += 53) observe(*f, nids[i]);
        f->commit();
        for (uint32_t i = 2000; i < 2100; ++i) f->deleteNode(nids[i]);
        // Uncommitted changes are seen by lookups before the commit, and by a walk over changed,
        // cached and evicted leaves alike.
        for (size_t i = 1990; i < 2110; i += 3) observe(*f, nids[i]);
        for (Nid nid : f->nodes()) log << hex(nid) << ' ';
        f->commit();
    }
    auto f = NdbFile::open(path, false, options);
    std::vector<Nid> all = f->nodes();
    log << all.size() << " nodes\n";
    for (Nid nid : all) observe(*f, nid);
    return log.str();
}

TEST(NdbLeafCache, AnyBoundGivesTheSameAnswersAndBytes) {
    std::string reference = test::scratch("cache-unbounded.pst");
    std::string expected = runScript(reference, SIZE_MAX);
    test::expectClean(reference);
    std::string bytes = fileBytes(reference);
    for (size_t bound : {size_t(1), size_t(2), size_t(25)}) {
        SCOPED_TRACE(bound);
        std::string path = test::scratch("cache-bounded.pst");
        EXPECT_EQ(expected, runScript(path, bound));
        EXPECT_TRUE(fileBytes(path) == bytes) << "the files differ";
    }
}

// Where each leaf page of a tree sits, found by its trailer, with its first key.
struct LeafPage {
    uint64_t ib;
    uint64_t firstKey;
};
std::vector<LeafPage> leafPages(const std::string& bytes, PageType type) {
    std::vector<LeafPage> out;
    for (size_t ib = kFirstAMapOffset; ib + kPageSize <= bytes.size(); ib += kPageSize) {
        auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + ib);
        if (p[kPageDataSize] != type || p[kPageDataSize + 1] != type) continue;
        BtPageInfo info = btPageInfo(p);
        if (info.cLevel == 0 && info.cEnt > 0) out.push_back({ib, base::le64(p)});
    }
    return out;
}

// A leaf page damaged after the file was opened is only read when a lookup needs it again; the
// lookup then fails with PstError, and lookups elsewhere keep working.
TEST(NdbLeafCache, DamagedLeafReadOnDemandFails) {
    std::string path = test::scratch("cache-damage.pst");
    std::vector<Nid> nids;
    {
        auto f = NdbFile::create(path);
        for (uint32_t i = 0; i < 600; ++i) {
            nids.push_back(f->allocateNid(NID_TYPE_NORMAL_MESSAGE));
            f->writeNode(nids.back(), 0x8022, test::makeData(30, i));
        }
        f->commit();
    }
    const std::string good = fileBytes(path);
    struct Case {
        const char* name;
        PageType tree;
        // Changes the page's bytes; true if the trailer is to be sealed again (a CRC that fits).
        bool (*damage)(uint8_t* page, const std::vector<LeafPage>& leaves, size_t which);
    };
    for (const Case& c : std::initializer_list<Case>{
             {"NBT: CRC mismatch", ptypeNBT,
              [](uint8_t* p, const std::vector<LeafPage>&, size_t) {
                  p[30] ^= 0x01;
                  return false;
              }},
             {"BBT: CRC mismatch", ptypeBBT,
              [](uint8_t* p, const std::vector<LeafPage>&, size_t) {
                  p[30] ^= 0x01;
                  return false;
              }},
             {"NBT: zeroed", ptypeNBT,
              [](uint8_t* p, const std::vector<LeafPage>&, size_t) {
                  std::fill(p, p + kPageSize, 0);
                  return false;
              }},
             {"NBT: first key changed, sealed", ptypeNBT,
              [](uint8_t* p, const std::vector<LeafPage>&, size_t) {
                  base::putLe64(p, base::le64(p) + 1);
                  return true;
              }},
             {"BBT: last key beyond the next leaf, sealed", ptypeBBT,
              [](uint8_t* p, const std::vector<LeafPage>& leaves, size_t which) {
                  BtPageInfo info = btPageInfo(p);
                  base::putLe64(p + (info.cEnt - 1) * info.cbEnt, leaves[which + 1].firstKey + 4);
                  return true;
              }},
             {"NBT: turned into a branch page, sealed", ptypeNBT,
              [](uint8_t* p, const std::vector<LeafPage>&, size_t) {
                  BtPageInfo info = btPageInfo(p);
                  info.cLevel = 1;
                  setBtPageInfo(p, info);
                  return true;
              }},
         }) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << good;
        }
        NdbOptions options;
        options.cachedLeaves = 1;
        auto f = NdbFile::open(path, c.tree == ptypeNBT, options);
        std::vector<LeafPage> leaves = leafPages(good, c.tree);
        ASSERT_GE(leaves.size(), 4u);
        size_t which = leaves.size() / 2;
        std::string bytes = good;
        auto* page = reinterpret_cast<uint8_t*>(bytes.data() + leaves[which].ib);
        Bid pageBid = base::le64(page + kPageSize - 8);
        if (c.damage(page, leaves, which)) sealPage(page, c.tree, leaves[which].ib, pageBid);
        {
            std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
            out.seekp(std::streamoff(leaves[which].ib));
            out.write(bytes.data() + leaves[which].ib, kPageSize);
        }
        uint64_t key = leaves[which].firstKey;
        if (c.tree == ptypeNBT) {
            EXPECT_THROW(f->hasNode(Nid(key)), PstError);
            EXPECT_THROW(f->nodes(), PstError);
            // The write looks the node up before it changes anything, so it fails with nothing
            // half done, and the commit after it has nothing of it to write.
            EXPECT_THROW(f->writeNode(Nid(key), 0x8022, test::makeData(5, 1)), PstError);
            EXPECT_FALSE(f->hasUncommittedChanges());
            EXPECT_NO_THROW(f->commit());
            EXPECT_THROW(f->hasNode(Nid(key)), PstError);  // still no stale answer
        } else {
            EXPECT_THROW(f->blockInfo(key), PstError);
            EXPECT_THROW(f->readBlock(key), PstError);
        }
        EXPECT_TRUE(f->hasNode(nids.front()));
        EXPECT_EQ(test::makeData(30, 599), f->readNode(nids.back()));
    }
}

}  // namespace
}  // namespace pst
