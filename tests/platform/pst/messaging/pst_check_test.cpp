// The checker on our files and on Outlook's, and on corruption injected above the NDB, where the
// blocks and pages stay valid but the heaps, tables and references do not.
#include <gtest/gtest.h>

#include <functional>

#include "platform/pst/ltp/heap.h"
#include "platform/pst/messaging/property_tags.h"
#include "platform/pst/messaging/pst_check.h"
#include "platform/pst/messaging/pst_store.h"
#include "platform/pst/messaging/store_template.h"
#include "tests/platform/pst/messaging/test_util.h"

namespace pst {
namespace {

// Keeps only error findings, one per line, so a test can compare against the empty string and
// print every error on failure; warnings are dropped here, which is why Outlook-made files may
// still carry warnings and pass.
std::string errorsOf(const std::vector<Finding>& findings) {
    std::string out;
    for (const Finding& f : findings) {
        if (f.severity == Finding::Severity::Error) out += f.toString() + "\n";
    }
    return out;
}

// Path of a freshly written store plus the folder and message nodes in it, so that damage can be
// aimed at them.
struct Good {
    std::string path;
    Nid folder = 0, message = 0;
};

// Builds the smallest store that has every part the damage cases break: a folder, and in it one
// saved message with a subject, one recipient and one attachment. The commit puts all of it on
// disk before the checker or a damage case opens the file.
Good goodStore(const std::string& name) {
    Good g{test::scratch(name)};
    auto s = PstStore::create(g.path, "Check");
    g.folder = s->createFolder(s->ipmSubtree(), "F");
    Message m = s->createMessage(g.folder);
    m.set(PidTagSubject, PropValue::unicode("x"));
    m.addRecipient({"A", "a@example.com", "SMTP", RecipientType::To, {}});
    m.addAttachment({"a.txt", {'a'}, "", {}});
    m.save();
    g.message = m.nid();
    s->commit();
    return g;
}

TEST(PstCheck, OutlookFilesAndOursHaveNoErrors) {
    for (const char* name : test::kReferenceFiles) {
        EXPECT_EQ("", errorsOf(checkPst(test::referenceFile(name)))) << name;
    }
    // Our own store must produce no findings at all, not even warnings, which is stricter than the
    // check on the reference files.
    EXPECT_TRUE(checkPst(goodStore("good.pst").path).empty());
}

TEST(PstCheck, FindsCorruptionAboveTheNodeDatabase) {
    struct Case {
        const char* name;
        std::function<void(NdbFile&, const Good&)> damage;
        const char* expected;
    };
    // Reads a node, lets the case edit its decoded data, and writes it back under the same parent,
    // so only the contents change and the node's place in the tree stays valid.
    auto rewrite = [](NdbFile& f, Nid nid, const std::function<void(NodeData&)>& change) {
        NodeData d = f.readNode(nid);
        change(d);
        f.writeNode(nid, f.parentOf(nid), d);
    };
    for (const Case& c : std::initializer_list<Case>{
             {"heap signature",
              [&](NdbFile&f, const Good&g) {
                  // Overwrites one byte near the start of the message's first block; the checker
                  // must report this as a property context fault.
                  rewrite(f, g.message, [](NodeData& d) { d.blocks[0][2] = 0x11; });
              },
              "property context"},
             {"page map outside the block",
              [&](NdbFile&f, const Good&g) {
                  rewrite(f, g.folder, [](NodeData& d) {
                      d.blocks[0][0] = 0xF0;
                      d.blocks[0][1] = 0x7F;
                  });
              },
              "property context"},
             {"folder holding a table",
              [&](NdbFile&f, const Good&g) {
                  // Replaces the folder's data with an empty table's, which is valid on its own
                  // but is the wrong structure for a folder node.
                  f.writeNode(g.folder, f.parentOf(g.folder), Table({PidTagSubject}).write());
              },
              "not a property context"},
             {"contents row of a missing message",
              [&](NdbFile&f, const Good&g) { f.deleteNode(g.message); },
              "names a node that does not exist"},
             {"attachment missing",
              [&](NdbFile&f, const Good&g) {
                  rewrite(f, g.message, [](NodeData& d) {
                      for (auto it = d.subnodes.begin(); it != d.subnodes.end();) {
                          // erase returns the next iterator, so the loop advances only when it
                          // keeps an entry; this removes every attachment subnode while leaving
                          // the message's attachment table in place.
                          it = nidType(it->first) == NID_TYPE_ATTACHMENT ? d.subnodes.erase(it) : std::next(it);
                      }
                  });
              },
              "which is missing"},
             {"recipient table cell",
              [&](NdbFile&f, const Good&g) {
                  rewrite(f, g.message, [](NodeData& d) {
                      NodeData& t = d.subnodes.at(NID_RECIPIENT_TABLE);
                      t.blocks[0][4] = 0x7C;  // user root HID points to a bad allocation
                      t.blocks[0][5] = 0x7F;
                  });
              },
              "table"},
             {"name-to-ID map stream",
              [&](NdbFile&f, const Good&) {
                  // Reads the name-to-ID map, replaces its entry stream with 12 bytes of 0xFF, and
                  // writes it back as a valid property context.
                  PropertyMap pc = readPropertyContext(f.readNode(NID_NAME_TO_ID_MAP));
                  pc[PidTagNameidStreamEntry] = PropValue::binary(base::Bytes(12, 0xFF));
                  f.writeNode(NID_NAME_TO_ID_MAP, 0, writePropertyContext(pc));
              },
              "entry stream"},
             {"root folder missing", [&](NdbFile&f, const Good&) { f.deleteNode(NID_ROOT_FOLDER); },
              "every store has it"},
             {"receive folder table naming no folder",
              [&](NdbFile&f, const Good&) {
                  // Points the receive folder table at a folder nid with index 0x7FF, which
                  // goodStore never creates.
                  f.writeNode(NID_RECEIVE_FOLDER_TABLE, 0,
                              receiveFolderTable(makeNid(NID_TYPE_NORMAL_FOLDER, 0x7FF)));
              },
              "which is no folder"},
             {"row matrix block not padded",
              [&](NdbFile&f, const Good&g) {
                  // 1,000 rows of 9 bytes: two matrix blocks, the first cut back to its rows.
                  Table t(std::vector<PropTag>{});
                  // Each row holds no columns, yet the existing comment gives 9 bytes a row, so
                  // 1,000 rows fill two matrix blocks.
                  for (uint32_t r = 1; r <= 1000; ++r) t.setRow(r, {});
                  NodeData d = t.write();
                  // Cuts the first matrix block to 908 rows of 9 bytes, which is 8172 bytes, short
                  // of the 8176 the checker's message names.
                  d.subnodes.at(ltpSubnodeNid(1)).blocks[0].resize(908 * 9);
                  // Written as the folder's associated contents table, a node with the folder's
                  // index but the associated-contents type.
                  f.writeNode(makeNid(NID_TYPE_ASSOC_CONTENTS_TABLE, nidIndex(g.folder)), 0, d);
              },
              "padded to 8176"},
         }) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file, so damage from one case never reaches another.
        Good g = goodStore(std::string("damaged-") + c.name + ".pst");
        {
            // Opened writable; the inner scope closes the file after the commit, before the
            // checker and the tool read it.
            auto f = NdbFile::open(g.path, true);
            c.damage(*f, g);
            f->commit();
        }
        std::string errors = errorsOf(checkPst(g.path));
        EXPECT_NE(std::string::npos, errors.find(c.expected)) << errors;
        // The pstcheck tool must agree with checkPst and exit 1 on every damaged file; -q is
        // passed to keep its output short.
        auto [out, rc] = test::run(std::string(OSTRIM_BINARY_DIR) + "/bin/pstcheck -q '" + g.path + "'");
        EXPECT_EQ(1, rc) << out;
    }
}

TEST(PstCheck, ToolExitsZeroOnCleanFiles) {
    auto [out, rc] = test::run(std::string(OSTRIM_BINARY_DIR) + "/bin/pstcheck " + goodStore("tool.pst").path);
    EXPECT_EQ(0, rc) << out;
    // The summary line counts both errors and warnings, so this also fails if the clean store
    // draws a warning.
    EXPECT_NE(std::string::npos, out.find("0 errors, 0 warnings")) << out;
    auto [out2, rc2] = test::run(std::string(OSTRIM_BINARY_DIR) + "/bin/pstcheck /nonexistent.pst");
    // A file that cannot be opened exits 1, the same code the damaged files give.
    EXPECT_EQ(1, rc2) << out2;
}

}  // namespace
}  // namespace pst
