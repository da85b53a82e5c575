// The store through our own reader: what a fresh store holds, folders, messages, recipients,
// attachments, named properties and commits.
#include <gtest/gtest.h>

#include "platform/pst/messaging/property_tags.h"
#include "platform/pst/messaging/pst_store.h"
#include "tests/platform/pst/messaging/test_util.h"

namespace pst {
namespace {

base::Bytes pattern(size_t size, uint8_t seed) {
    base::Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 31 + seed + (i >> 13));
    return b;
}

TEST(PstStore, MessageRoundTrip) {
    std::string path = test::scratch("roundtrip.pst");
    Nid folder, nid;
    {
        auto s = PstStore::create(path, "Round trip");
        folder = s->createFolder(s->ipmSubtree(), "Inbox", "IPF.Note");
        Message m = s->createMessage(folder, "IPM.Note");
        m.set(PidTagSubject, PropValue::unicode("Grüße"));
        m.set(PidTagBody, PropValue::unicode("body"));
        m.setRtfBody("{\\rtf1 hi}");
        m.addRecipient({"Bob", "bob@example.com", "SMTP", RecipientType::Cc, {}});
        m.addAttachment({"big.bin", pattern(100000, 3), "", {}});
        m.save();
        nid = m.nid();
        s->commit();
    }
    auto s = PstStore::open(path, false);
    EXPECT_EQ("Round trip", s->displayName());
    ASSERT_EQ(std::vector<Nid>{nid}, s->messages(folder));
    Message m = s->openMessage(nid);
    EXPECT_EQ("Grüße", m.get(PidTagSubject)->asString());
    EXPECT_EQ("{\\rtf1 hi}", m.rtfBody().value());
    ASSERT_EQ(1u, m.recipients().size());
    EXPECT_EQ(int(RecipientType::Cc), m.recipients()[0].at(PidTagRecipientType).asInt());
    EXPECT_EQ("Bob", m.get(PidTagDisplayCc)->asString());
    ASSERT_EQ(1u, m.attachments().size());
    EXPECT_EQ(pattern(100000, 3), m.attachments()[0].at(PidTagAttachDataBinary).asBytes());
    FolderInfo info = s->folderInfo(folder);
    EXPECT_EQ(1, info.contentCount);
    EXPECT_EQ("IPF.Note", info.containerClass);
}

}  // namespace
}  // namespace pst
