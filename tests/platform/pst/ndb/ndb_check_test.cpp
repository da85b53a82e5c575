/*
 * Tests checkNdb, the checker of the node database. Outlook-made reference files must give no
 * errors. A small file written by NdbFile must be clean until one structure in it is damaged, and
 * the findings must then hold an error whose text names that damage. goodFile builds the file, and
 * patch rewrites a range of its bytes through FileIo. Unreadable inputs must give exactly one
 * error, and random byte flips may make opening, reading and checking fail only with PstError,
 * never with a crash.
 */
#include "platform/pst/ndb/ndb_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "platform/pst/ndb/crc.h"
#include "platform/pst/ndb/file_io.h"
#include "platform/pst/ndb/header.h"
#include "platform/pst/ndb/ndb_file.h"
#include "platform/pst/ndb/ndb_layout.h"
#include "platform/pst/ndb/page.h"
#include "tests/platform/pst/ndb/test_util.h"

namespace pst {
namespace {

// SCOPED_TRACE puts the name of the file into any failure, so one bad file is told apart from the
// others.
TEST(NdbCheck, OutlookMadeFilesHaveNoErrors) {
    for (const char* name : {"outlook-contacts-calendar.pst", "outlook-unicode-one-folder.pst",
                             "outlook-sample-one-message.pst"}) {
        SCOPED_TRACE(name);
        test::expectNoErrors(test::referenceFile(name));
    }
}

// A small good file: three nodes (so the NBT root is a leaf with several entries), one of them
// with an XBLOCK data tree and a subnode, which has an LTP subnode numbered from the counter.
std::string goodFile() {
    std::string path = test::scratch("good.pst");
    auto f = NdbFile::create(path);
    f->writeNode(NID_ROOT_FOLDER, NID_ROOT_FOLDER, test::makeData(100, 1));
    // Three full blocks of data do not fit one block, so this node gets the XBLOCK data tree that
    // the lcbTotal case damages.
    NodeData big = test::makeData(3 * kMaxBlockData, 2);
    big.subnodes[0x692] = test::makeData(500, 3);
    // An LTP subnode inside subnode 0x692; writing it raises the LTP counter to its index 0x401,
    // which the counter case below expects.
    big.subnodes[0x692].subnodes[makeNid(NID_TYPE_LTP, 0x401)] = test::makeData(20, 5);
    f->writeNode(0x200024, NID_ROOT_FOLDER, big);
    f->writeNode(0x200044, NID_ROOT_FOLDER, test::makeData(10, 4));
    f->commit();
    return path;
}

// Reads size bytes at ib, lets change edit them and writes them back, flushing before it returns
// so the next checkNdb sees the change. The default size is one page; the header and block cases
// pass their own sizes.
void patch(const std::string& path, uint64_t ib, const std::function<void(base::Bytes&)>& change,
           size_t size = kPageSize) {
    FileIo io(path, true, false);
    base::Bytes b = io.read(ib, size);
    change(b);
    io.write(ib, b);
    io.flush();
}

TEST(NdbCheck, CatchesInjectedCorruption) {
    struct Case {
        const char* name;
        std::function<void(const std::string&, NdbFile&, const Header&)> corrupt;
        const char* expected;  // part of one error message
    };
    // Finds a node's data block through the NBT and then the BBT; neither lookup is checked, so
    // the node must exist and have data.
    auto blockOf = [](NdbFile& f, Nid nid) { return *f.blockInfo(f.nodeInfo(nid)->bidData); };
    auto writeHeader = [](const std::string& p, const Header& h) {
        patch(
            p, 0,
            [&](base::Bytes& b) {
                base::Bytes header = serializeHeader(h);
                std::copy(header.begin(), header.end(), b.begin());
            },
            kHeaderSize);
    };
    for (const Case& c : std::initializer_list<Case>{
             {"byte flipped in a data block",
              [&](const std::string&p, NdbFile&f, const Header&) {
                  // Flips a byte in the block's data and leaves its trailer alone, so the stored
                  // CRC no longer fits.
                  patch(p, blockOf(f, 0x200044).ib, [](base::Bytes& b) { b[3] ^= 1; });
              },
              "CRC mismatch"},
             {"byte flipped in the NBT page",
              [](const std::string&p, NdbFile&, const Header&h) {
                  // The NBT root page is changed but not sealed again, so its trailer CRC no
                  // longer fits.
                  patch(p, h.nbt.ib, [](base::Bytes& b) { b[40] ^= 0x10; });
              },
              "CRC mismatch"},
             {"NBT keys out of order (page resealed)",
              [](const std::string&p, NdbFile&, const Header&h) {
                  patch(p, h.nbt.ib, [&](base::Bytes& b) {
                      // Swaps the first two 32-byte entries so their keys descend; the page is
                      // sealed again so the check gets past the CRC to the key order.
                      std::swap_ranges(b.begin(), b.begin() + 32, b.begin() + 32);
                      sealPage(b.data(), ptypeNBT, h.nbt.ib, h.nbt.bid);
                  });
              },
              "keys out of order"},
             {"node refers to a block that is not there",
              [](const std::string&p, NdbFile&, const Header&h) {
                  patch(p, h.nbt.ib, [&](base::Bytes& b) {
                      // Puts a BID that no block of this file has at offset 8 of the first entry,
                      // its data BID, with the page sealed again.
                      base::putLe64(b.data() + 8, 0x7777774);
                      sealPage(b.data(), ptypeNBT, h.nbt.ib, h.nbt.bid);
                  });
              },
              "not in the BBT"},
             {"reference count too low",
              [](const std::string&p, NdbFile&, const Header&h) {
                  patch(p, h.bbt.ib, [&](base::Bytes& b) {
                      // Sets the 16-bit count at offset 18 of the first BBT entry to 1, below the
                      // references the nodes make to that block.
                      base::putLe16(b.data() + 18, 1);
                      sealPage(b.data(), ptypeBBT, h.bbt.ib, h.bbt.bid);
                  });
              },
              "is below its"},
             {"block in use marked free in the AMap",
              [&](const std::string&p, NdbFile&f, const Header&) {
                  // Each AMap bit covers 64 bytes counted from kFirstAMapOffset; a block at
                  // kFirstAMapOffset + 6400 is unit 100, the mask 0x80 >> 4 = 0x08 of byte 12,
                  // since the highest bit comes first.
                  uint64_t unit = (blockOf(f, 0x200044).ib - kFirstAMapOffset) / 64;
                  patch(p, kFirstAMapOffset, [&](base::Bytes& b) {
                      b[unit / 8] &= uint8_t(~(0x80 >> (unit % 8)));
                      sealPage(b.data(), ptypeAMap, kFirstAMapOffset, kFirstAMapOffset);
                  });
              },
              "in use are marked free"},
             {"XBLOCK total wrong",
              [&](const std::string&p, NdbFile&f, const Header&) {
                  BlockInfo x = blockOf(f, 0x200024);
                  patch(p, x.ib, [&](base::Bytes& b) {
                      // Sets the total at offset 4 to 5, then writes a CRC over the cb data bytes
                      // into the trailer, so only the total is wrong.
                      base::putLe32(b.data() + 4, 5);
                      base::putLe32(b.data() + b.size() - kBlockTrailerSize + 4, crc32(b.data(), x.cb));
                  }, blockDiskSize(x.cb));
              },
              "lcbTotal"},
             {"node above its type's counter",
              [&](const std::string&p, NdbFile&, const Header&h) {
                  Header low = h;
                  // The counter drops to the index of 0x200024, which leaves 0x200044 above it.
                  low.rgnid[NID_TYPE_NORMAL_MESSAGE] = nidIndex(0x200024);  // 0x200044 is in use
                  writeHeader(p, low);
              },
              "above its type's counter"},
             {"LTP subnode above its type's counter",
              [&](const std::string&p, NdbFile&, const Header&h) {
                  // Written, the subnode raised the counter to its index; now it is below it.
                  EXPECT_EQ(0x401u, h.rgnid[NID_TYPE_LTP]);
                  Header low = h;
                  // One below the subnode's index 0x401; the expected text names that subnode's
                  // NID.
                  low.rgnid[NID_TYPE_LTP] = 0x400;
                  writeHeader(p, low);
              },
              "NID 0x803F is above its type's counter"},
             {"FPMap page where none belongs",
              [](const std::string&p, NdbFile&, const Header&) {
                  // Region 0 holds an AMap and a PMap; an FPMap after them is the place of a
                  // layout a factor of 8 off (region 1,024 instead of 8,192).
                  uint64_t ib = regionStart(0) + kPageSize * (1 + extraMapPages(0).size());
                  patch(p, ib, [&](base::Bytes& b) {
                      std::fill(b.begin(), b.end(), 0xFF);
                      sealPage(b.data(), ptypeFPMap, ib, ib);
                  });
              },
              "where none belongs"},
             {"header byte changed",
              [](const std::string&p, NdbFile&, const Header&) {
                  // No field is recomputed after the flip, so the stored header CRC no longer
                  // fits.
                  patch(p, 0, [](base::Bytes& b) { b[200] ^= 1; });
              },
              "dwCRC"},
         }) {
        SCOPED_TRACE(c.name);
        // A fresh file for each case, so damage from one case never carries into the next; it is
        // checked clean first, so any finding comes from this case's damage.
        std::string path = goodFile();
        ASSERT_TRUE(checkNdb(path).empty());
        {
            auto f = NdbFile::open(path, false);
            FileIo io(path, false, false);
            // The block closes the NdbFile and the FileIo before checkNdb reads the file.
            c.corrupt(path, *f, parseHeader(io.read(0, kHeaderSize)));
        }
        auto findings = checkNdb(path);
        EXPECT_TRUE(hasErrors(findings));
        bool named = false;
        // The case passes if the text of any finding contains the expected words, not only the
        // first finding.
        for (const auto& f : findings) named |= f.toString().find(c.expected) != std::string::npos;
        EXPECT_TRUE(named) << (findings.empty() ? "no findings" : findings.front().toString());
    }
}

TEST(NdbCheck, UnreadableFilesGiveOneError) {
    std::string empty = test::scratch("empty.pst");
    // The temporary stream writes its text and closes at the end of the statement.
    std::ofstream(empty) << "not a pst";
    for (const std::string& path : {empty, test::scratch("missing.pst")}) {
        auto findings = checkNdb(path);
        ASSERT_EQ(1u, findings.size());
        EXPECT_EQ(Finding::Severity::Error, findings[0].severity);
    }
}

}  // namespace
}  // namespace pst

namespace pst {
namespace {

// Random damage to the structures of a good file: opening, reading every node and checking
// either work or fail with PstError, never with a crash (the sanitizer build sees every read).
TEST(NdbCheck, DamagedFilesFailCleanly) {
    std::string good = goodFile();
    base::Bytes original;
    {
        FileIo io(good, false, false);
        original = io.read(0, io.size());
    }
    std::mt19937 rng(77);
    std::string path = test::scratch("damaged.pst");
    for (int round = 0; round < 300; ++round) {
        base::Bytes bytes = original;
        for (int k = 0; k < 1 + round % 4; ++k) {
            // Flips land only in the first 64 KiB after the header area, among the maps and the
            // pages of this small file.
            size_t at = kFirstAMapOffset + rng() % (64 * 1024);
            // XOR with 1 to 255 always changes the byte; each round flips one to four bytes.
            bytes[at] ^= uint8_t(1 + rng() % 255);
        }
        {
            FileIo io(path, true, true);
            io.write(0, bytes);
            io.flush();
        }
        try {
            // The second argument of open alternates between rounds, so damage meets both ways of
            // opening.
            auto f = NdbFile::open(path, round % 2 == 0);
            for (Nid nid : f->nodes()) {
                // Each node is caught on its own, so one unreadable node does not stop the reads
                // of the rest.
                try {
                    f->readNode(nid);
                } catch (const PstError&) {
                }
            }
        } catch (const PstError&) {
        }
        // The checker must report damage as findings and not throw.
        EXPECT_NO_THROW(checkNdb(path));
    }
}

}  // namespace
}  // namespace pst
