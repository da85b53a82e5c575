// Messages: their property context, recipient table, attachment table and attachment objects,
// and the folder contents-table row that mirrors them. MS-PST 2.4.5, 2.4.6; MS-OXCMSG.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <stdexcept>

#include "platform/pst/ltp/heap.h"
#include "platform/pst/messaging/entry_id.h"
#include "platform/pst/messaging/property_tags.h"
#include "platform/pst/messaging/pst_store.h"
#include "platform/pst/messaging/store_impl.h"
#include "platform/pst/messaging/store_template.h"
#include "platform/pst/rtfcp/compressed_rtf.h"

namespace pst {

namespace {

void checkType(PropTag tag, const PropValue& value) {
    if (tag.type() != value.type()) {
        throw std::invalid_argument("property " + tagText(tag) + " given a value of type " +
                                    typeName(value.type()));
    }
}

const PropValue* find(const PropertyMap& m, PropTag tag) {
    auto it = m.find(tag);
    return it == m.end() ? nullptr : &it->second;
}

// The table node of `rows`, with the template's columns and every further tag the rows use.
NodeData tableOf(const std::vector<PropTag>& templateColumns, const std::vector<PropertyMap>& rows,
                 const std::vector<uint32_t>& rowIds) {
    std::vector<PropTag> columns = templateColumns;
    for (const PropertyMap& row : rows) {
        for (const auto& [tag, v] : row) {
            if (isMultiValued(tag.type()) && v.type() == PT_NULL) continue;
            if (std::find(columns.begin(), columns.end(), tag) == columns.end())
                columns.push_back(tag);
        }
    }
    // Most messages' recipients and attachments have the same columns: a table of each column
    // set is laid out once and emptied for the next message.
    thread_local std::map<std::vector<PropTag>, Table> layouts;
    auto it = layouts.find(columns);
    if (it == layouts.end()) {
        if (layouts.size() >= 64) layouts.clear();
        it = layouts.emplace(columns, Table(columns)).first;
    }
    Table& t = it->second;
    t.clear();
    for (size_t i = 0; i < rows.size(); ++i) t.setRow(rowIds[i], rows[i]);
    return t.write();
}

// Bytes a property occupies, for PidTagMessageSize.
size_t valueSize(const PropValue& v) {
    size_t fixed = fixedSize(v.type());
    if (fixed) return fixed;
    if (v.type() == PT_OBJECT) return v.asObject().size;
    return v.encodedSize();
}

size_t mapSize(const PropertyMap& m) {
    size_t n = 0;
    for (const auto& [tag, v] : m) n += valueSize(v) + 8;
    return n;
}

// The 8.3 form of a file name, as Outlook gives PidTagAttachFilename: a name that is already
// 8.3 stays as it is; another keeps the first six characters of its base name that a short name
// allows, "~n" and the first three of its extension ("leah_thumper.jpg" -> "leah_t~1.jpg").
// A character outside ASCII becomes "_". `n` tells names with the same stem apart; beyond 1 an
// 8.3 name takes the "~n" form too ("report.txt" -> "report~2.txt").
std::string shortFileName(std::string_view name, int n) {
    auto dot = name.rfind('.');
    std::string_view base = name.substr(0, dot), ext;
    if (dot != std::string_view::npos) ext = name.substr(dot + 1);
    auto clean = [](std::string_view in) {
        std::string out;
        for (size_t i = 0; i < in.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(in[i]);
            if (c >= 0x80) {
                while (i + 1 < in.size() && (static_cast<unsigned char>(in[i + 1]) & 0xC0) == 0x80)
                    ++i;
                out += '_';
            } else if (c > 0x20 && !std::strchr("\"*+,./:;<=>?[\\]|", c)) {
                out += char(c);
            }
        }
        return out;
    };
    std::string b = clean(base), e = clean(ext);
    // Only the first choice keeps the name: a second attachment of the same 8.3 name gets a
    // "~n" form (it asked for the same name again and again once).
    if (n == 1 && b == base && e == ext && !b.empty() && b.size() <= 8 && e.size() <= 3)
        return std::string(name);
    std::string tail = "~" + std::to_string(n);
    std::string out = b.substr(0, b.size() + tail.size() > 8 ? 8 - tail.size() : b.size()) + tail;
    if (!e.empty()) out += "." + e.substr(0, 3);
    return out;
}

std::string joinNames(const std::vector<PropertyMap>& recipients, RecipientType type) {
    std::string out;
    for (const PropertyMap& r : recipients) {
        const PropValue* t = find(r, PidTagRecipientType);
        if (!t || t->asInt() != int64_t(type)) continue;
        const PropValue* n = find(r, PidTagDisplayName);
        if (!out.empty()) out += "; ";
        if (n) out += n->text();
    }
    return out;
}

}  // namespace

std::optional<PropValue> Message::get(PropTag tag) const {
    auto it = props_.find(tag);
    if (it == props_.end()) return std::nullopt;
    return it->second;
}

void Message::set(PropTag tag, PropValue value) {
    checkType(tag, value);
    // One value per property ID: a new type replaces the old one.
    for (auto it = props_.lower_bound(PropTag(tag.id(), PropType(0)));
         it != props_.end() && it->first.id() == tag.id();) {
        it = it->first == tag ? std::next(it) : props_.erase(it);
    }
    props_.insert_or_assign(tag, std::move(value));
}

PropTag Message::set(const NamedPropKey& key, PropValue value) {
    PropTag tag = store_->namedPropertyTag(key, value.type());
    set(tag, std::move(value));
    return tag;
}

void Message::remove(PropTag tag) {
    props_.erase(tag);
}

void Message::setRtfBody(std::string_view rtf) {
    set(PidTagRtfCompressed, PropValue::binary(compressRtf(rtf)));
    set(PidTagRtfInSync, PropValue::boolean(true));
}

std::optional<std::string> Message::rtfBody() const {
    const PropValue* v = find(props_, PidTagRtfCompressed);
    if (!v) return std::nullopt;
    try {
        return decompressRtf(v->asBytes());
    } catch (const base::FormatError& e) {
        throw PstError("message " + hex(nid_) + ": PidTagRtfCompressed: " + e.what());
    }
}

void Message::addRecipient(const Recipient& r) {
    PropertyMap row;
    // In tag order, each placed at the end without a search.
    auto put = [&](PropTag tag, PropValue v) { row.emplace_hint(row.end(), tag, std::move(v)); };
    put(PidTagRecipientType, PropValue::longValue(int32_t(r.type)));
    put(PidTagResponsibility, PropValue::boolean(false));
    put(PidTagObjectType, PropValue::longValue(MAPI_MAILUSER));
    put(PidTagEntryId, PropValue::binary(oneOffEntryId(r.name, r.addressType, r.address)));
    put(PidTagDisplayName, PropValue::unicode(r.name));
    put(PidTagAddressType, PropValue::unicode(r.addressType));
    put(PidTagEmailAddress, PropValue::unicode(r.address));
    put(PidTagSearchKey, PropValue::binary(addressSearchKey(r.addressType, r.address)));
    put(PidTagDisplayType, PropValue::longValue(0));  // DT_MAILUSER
    if (r.addressType == "SMTP") put(PidTagSmtpAddress, PropValue::unicode(r.address));
    put(PidTagAddressBookDisplayNamePrintable, PropValue::unicode(r.name));
    put(PidTagTransmittableDisplayName, PropValue::unicode(r.name));
    put(PidTagSendRichInfo, PropValue::boolean(false));
    put(PidTagRecipientDisplayName, PropValue::unicode(r.name));
    put(PidTagRecipientFlags, PropValue::longValue(1));  // recipSendable
    for (const auto& [tag, v] : r.extra) {
        checkType(tag, v);
        row[tag] = v;
    }
    recipients_.push_back(std::move(row));
}

void Message::addAttachment(const Attachment& a) {
    Attachment copy = a;
    addAttachment(std::move(copy));
}

void Message::addAttachment(Attachment&& a) {
    PropertyMap p;
    size_t index = attachments_.size();
    p[PidTagAttachNumber] = PropValue::longValue(int32_t(index));
    p[PidTagAttachMethod] = PropValue::longValue(ATTACH_BY_VALUE);
    p[PidTagRenderingPosition] = PropValue::longValue(-1);
    p[PidTagObjectType] = PropValue::longValue(MAPI_ATTACH);
    p[PidTagAttachFlags] = PropValue::longValue(0);
    p[PidTagDisplayName] = PropValue::unicode(a.fileName);
    p[PidTagAttachLongFilename] = PropValue::unicode(a.fileName);
    // The short name, unique among the message's attachments.
    for (int n = 1;; ++n) {
        std::string shortName = shortFileName(a.fileName, n);
        bool taken = std::any_of(attachments_.begin(), attachments_.end(), [&](auto& other) {
            auto it = other.find(PidTagAttachFilename);
            return it != other.end() && it->second.type() == PT_UNICODE &&
                   it->second.text() == shortName;
        });
        if (!taken) {
            p[PidTagAttachFilename] = PropValue::unicode(shortName);
            break;
        }
    }
    p[PidTagAttachmentHidden] = PropValue::boolean(false);
    if (auto dot = a.fileName.rfind('.'); dot != std::string::npos) {
        p[PidTagAttachExtension] = PropValue::unicode(a.fileName.substr(dot));
    }
    if (!a.mimeType.empty()) p[PidTagAttachMimeTag] = PropValue::unicode(a.mimeType);
    if (a.data.size() > 0x7FFFFFFF) throw std::length_error("attachment larger than 2 GB");
    p[PidTagAttachDataBinary] = PropValue::binary(std::move(a.data));
    FileTime now = fileTimeNow();
    p[PidTagCreationTime] = PropValue::sysTime(now);
    p[PidTagLastModificationTime] = PropValue::sysTime(now);
    for (const auto& [tag, v] : a.extra) {
        checkType(tag, v);
        p[tag] = v;
    }
    p[PidTagAttachSize] = PropValue::longValue(int32_t(std::min<size_t>(mapSize(p), 0x7FFFFFFF)));
    attachments_.push_back(std::move(p));
}

void Message::save() {
    store_->saveMessage(*this);
}

void PstStore::saveMessage(Message& m) {
    impl_->requireWritable();
    PropertyMap& p = m.props_;
    FileTime now = fileTimeNow();
    auto setDefault = [&](PropTag tag, PropValue v) {
        if (!p.count(tag)) p[tag] = std::move(v);
    };
    setDefault(PidTagCreationTime, PropValue::sysTime(now));
    setDefault(PidTagLastModificationTime, PropValue::sysTime(now));
    // A message that was sent and has no delivery time of its own arrived when it was sent.
    // Any other (a draft, an appointment, a contact) has none: stamping it with the time of
    // saving gave every such item a date it never had.
    if (const PropValue* sent = find(p, PidTagClientSubmitTime))
        setDefault(PidTagMessageDeliveryTime, *sent);
    setDefault(PidTagImportance, PropValue::longValue(1));
    setDefault(PidTagPriority, PropValue::longValue(0));
    setDefault(PidTagSensitivity, PropValue::longValue(0));
    setDefault(PidTagMessageStatus, PropValue::longValue(0));
    if (!p.count(PidTagSearchKey)) {
        Guid g = randomGuid();
        p[PidTagSearchKey] = PropValue::binary(base::Bytes(g.bytes.begin(), g.bytes.end()));
    }
    if (const PropValue* found = find(p, PidTagSubject)) {
        PropValue subject = *found;  // an insertion into p moves its entries
        setDefault(PidTagNormalizedSubject, subject);
        setDefault(PidTagConversationTopic, std::move(subject));
    }
    if (!m.recipients_.empty()) {
        setDefault(PidTagDisplayTo,
                   PropValue::unicode(joinNames(m.recipients_, RecipientType::To)));
        setDefault(PidTagDisplayCc,
                   PropValue::unicode(joinNames(m.recipients_, RecipientType::Cc)));
        setDefault(PidTagDisplayBcc,
                   PropValue::unicode(joinNames(m.recipients_, RecipientType::Bcc)));
    }
    int32_t flags =
        p.count(PidTagMessageFlags) ? int32_t(p[PidTagMessageFlags].asInt()) : MSGFLAG_READ;
    if (!m.attachments_.empty())
        flags |= MSGFLAG_HASATTACH;
    else
        flags &= ~MSGFLAG_HASATTACH;
    p[PidTagMessageFlags] = PropValue::longValue(flags);
    p[PidTagHasAttachments] = PropValue::boolean(!m.attachments_.empty());

    // The size of a message saved before must not count its old size.
    m.remove(PidTagMessageSize);
    size_t size = mapSize(p) + 8;
    for (const PropertyMap& r : m.recipients_) {
        size += mapSize(r);
        // A row read back from the table carries the table's row ID and version.
        for (PropTag own : {PidTagLtpRowId, PidTagLtpRowVer})
            if (const PropValue* v = find(r, own)) size -= valueSize(*v) + 8;
    }
    for (const PropertyMap& a : m.attachments_) size += mapSize(a);
    p[PidTagMessageSize] = PropValue::longValue(int32_t(std::min<size_t>(size, 0x7FFFFFFF)));

    NodeData node = writePropertyContext(p, impl_->ltpNids());
    if (!m.recipients_.empty()) {
        std::vector<uint32_t> ids;
        for (size_t i = 0; i < m.recipients_.size(); ++i) ids.push_back(uint32_t(i));
        node.subnodes[NID_RECIPIENT_TABLE] =
            tableOf(recipientTemplateColumns(), m.recipients_, ids);
    }
    if (!m.attachments_.empty()) {
        std::vector<PropertyMap> rows;
        std::vector<uint32_t> ids;
        for (size_t i = 0; i < m.attachments_.size(); ++i) {
            const PropertyMap& a = m.attachments_[i];
            // The template's columns and those Outlook adds to a message's attachment table.
            PropertyMap row;
            for (const auto& columns : {attachmentTemplateColumns(), attachmentRowColumns()}) {
                for (PropTag t : columns) {
                    if (const PropValue* v = find(a, t)) row[t] = *v;
                }
            }
            rows.push_back(std::move(row));
            // Attachment objects are subnodes whose NIDs come from the store's attachment
            // counter, as Outlook numbers them (its first is 0x8025, counter 0x401).
            Nid nid = impl_->ndb->allocateNid(NID_TYPE_ATTACHMENT);
            ids.push_back(nid);
            node.subnodes[nid] = writePropertyContext(a, impl_->ltpNids());
        }
        node.subnodes[NID_ATTACHMENT_TABLE] = tableOf(attachmentTemplateColumns(), rows, ids);
    }
    impl_->ndb->writeNode(m.nid_, m.folder_, node);
    m.saved_ = true;
    impl_->listMessage(m.folder_, m.nid_, p);
}

void PstStore::Impl::listMessage(Nid folderNid, Nid nid, const PropertyMap& p) {
    FolderState& f = folder(folderNid);
    Table& table = contents(folderNid);
    bool wasThere = table.contains(nid);
    bool wasUnread = false;
    if (wasThere) {
        auto old = table.cell(nid, PidTagMessageFlags);
        wasUnread = old && !(old->asInt() & MSGFLAG_READ);
    }
    table.setRowFromProperties(nid, p);
    f.contentsDirty = true;
    const PropValue* flags = find(p, PidTagMessageFlags);
    bool unread = flags && !(flags->asInt() & MSGFLAG_READ);
    int64_t count = f.props.count(PidTagContentCount) ? f.props[PidTagContentCount].asInt() : 0;
    int64_t unreadCount =
        f.props.count(PidTagContentUnreadCount) ? f.props[PidTagContentUnreadCount].asInt() : 0;
    if (!wasThere) ++count;
    unreadCount += int(unread) - int(wasUnread);
    f.props[PidTagContentCount] = PropValue::longValue(int32_t(count));
    f.props[PidTagContentUnreadCount] = PropValue::longValue(int32_t(unreadCount));
    f.propsDirty = true;
    refreshHierarchyRow(folderNid);

    if (options.autoCommitInterval && ++savedSinceCommit >= options.autoCommitInterval) flush();
}

namespace {

// `from` without the tags in `dropped`.
PropertyMap without(PropertyMap from, std::initializer_list<PropTag> dropped) {
    for (PropTag tag : dropped) from.erase(tag);
    return from;
}

// Whether the creation and modification times of `p` are one stamp of the time of writing
// (save() and addAttachment() give both the same instant): a creation time the item brought
// itself (a journal entry's) differs from its modification time and is kept.
bool stampedOnWrite(const PropertyMap& p) {
    const PropValue* created = find(p, PidTagCreationTime);
    const PropValue* modified = find(p, PidTagLastModificationTime);
    return created && modified && *created == *modified;
}

}  // namespace

// The copy of a saved message as its property context with the search key and the times of
// writing rewritten in place, and the subnodes (recipient and attachment tables, attachments,
// large values) shared with the message in the file rather than read and written again. Nothing
// when the message's context does not allow that (a search key that is not 16 bytes, a time of
// writing missing): the copy then goes the long way.
std::optional<Nid> PstStore::Impl::copyBySharing(Nid message, Nid folderNid) {
    NodeData node;
    node.blocks = ndb->readNodeData(message);
    static constexpr std::array<PropTag, 3> kRewritten = {
        PidTagSearchKey, PidTagCreationTime, PidTagLastModificationTime};
    std::vector<std::span<uint8_t>> at;
    try {
        at = heapValues(node, kRewritten);
    } catch (const base::FormatError& e) {
        throw PstError("message " + hex(message) + ": " + e.what());
    }
    std::span<uint8_t> key = at[0], created = at[1], modified = at[2];
    if (key.size() != 16 || created.size() != 8 || modified.size() != 8) return std::nullopt;
    // Times the item brought itself (a creation time apart from the modification time) stay.
    const bool stamped = std::equal(created.begin(), created.end(), modified.begin());
    Guid g = randomGuid();
    std::copy(g.bytes.begin(), g.bytes.end(), key.begin());
    const uint64_t now = fileTimeNow().ticks;
    for (size_t i = 0; i < 8; ++i) modified[i] = uint8_t(now >> (8 * i));
    if (stamped) std::copy(modified.begin(), modified.end(), created.begin());

    const Table& table = contents(folderNid);
    PropertyMap row;
    try {
        row = readPropertyContext(node, [&](PropTag tag) {
            return table.hasColumn(tag) || tag == PidTagMessageFlags;
        });
    } catch (const base::FormatError&) {
        return std::nullopt;  // a column's value in a subnode: read the whole message
    }
    Nid copy = ndb->allocateNid(NID_TYPE_NORMAL_MESSAGE);
    if (!ndb->writeNodeSharingSubnodes(copy, folderNid, node, message)) return std::nullopt;
    listMessage(folderNid, copy, row);
    return copy;
}

Nid PstStore::copyMessage(Nid message, Nid folder) {
    impl_->requireWritable();
    if (!impl_->ndb->hasNode(message) ||
        (nidType(message) != NID_TYPE_NORMAL_MESSAGE && nidType(message) != NID_TYPE_ASSOC_MESSAGE))
        throw PstError("no message " + hex(message));
    impl_->folder(folder);
    if (std::optional<Nid> copy = impl_->copyBySharing(message, folder)) return *copy;
    Message from = openMessage(message);
    Message copy(this, impl_->ndb->allocateNid(NID_TYPE_NORMAL_MESSAGE), folder);
    // The search key and the times of writing are save()'s for the copy. What was read moves
    // into the copy, bodies and attachment data included, rather than being copied again.
    const bool stamped = stampedOnWrite(from.props_);
    copy.props_ = stamped ? without(std::move(from.props_), {PidTagSearchKey, PidTagCreationTime,
                                                             PidTagLastModificationTime})
                          : without(std::move(from.props_),
                                    {PidTagSearchKey, PidTagLastModificationTime});
    // Rows read back from a table carry the table's own row ID and version.
    for (PropertyMap& r : from.recipients_)
        copy.recipients_.push_back(without(std::move(r), {PidTagLtpRowId, PidTagLtpRowVer}));
    FileTime now = fileTimeNow();
    for (PropertyMap& a : from.attachments_) {
        if (!stampedOnWrite(a)) {
            copy.attachments_.push_back(std::move(a));
            continue;
        }
        PropertyMap p =
            without(std::move(a), {PidTagCreationTime, PidTagLastModificationTime});
        p.emplace(PidTagCreationTime, PropValue::sysTime(now));
        p.emplace(PidTagLastModificationTime, PropValue::sysTime(now));
        copy.attachments_.push_back(std::move(p));
    }
    saveMessage(copy);
    return copy.nid_;
}

Message PstStore::openMessage(Nid nid) const {
    if (!impl_->ndb->hasNode(nid) ||
        (nidType(nid) != NID_TYPE_NORMAL_MESSAGE && nidType(nid) != NID_TYPE_ASSOC_MESSAGE)) {
        throw PstError("no message " + hex(nid));
    }
    Message m(const_cast<PstStore*>(this), nid, impl_->ndb->parentOf(nid));
    NodeData node = impl_->ndb->readNode(nid);
    try {
        m.props_ = readPropertyContext(node);
        if (auto it = node.subnodes.find(NID_RECIPIENT_TABLE); it != node.subnodes.end()) {
            Table t = Table::read(it->second);
            for (uint32_t id : t.rowIds()) m.recipients_.push_back(*t.row(id));
        }
        if (auto it = node.subnodes.find(NID_ATTACHMENT_TABLE); it != node.subnodes.end()) {
            Table t = Table::read(it->second);
            for (uint32_t id : t.rowIds()) {
                auto sub = node.subnodes.find(id);
                if (sub == node.subnodes.end()) {
                    throw base::FormatError("attachment " + hex(id) + " is missing");
                }
                m.attachments_.push_back(readPropertyContext(sub->second));
            }
        }
    } catch (const base::FormatError& e) {
        throw PstError("message " + hex(nid) + ": " + e.what());
    }
    m.saved_ = true;
    return m;
}

}  // namespace pst
