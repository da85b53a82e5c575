/*
 * Reads and writes property contexts, each property being a BTH record of a 2-byte ID key and 6
 * data bytes (type, then a 4-byte HNID). Reading goes through a Heap over the node's blocks and
 * writing through a HeapWriter. forEachRecord checks the heap's signature and record sizes, then
 * hands each record's tag and value bytes to readPropertyContext, which decodes values, and to
 * heapValues, which maps heap-held values back to writable spans. writePropertyContext walks the
 * map in tag order, places each value inline, in the heap or in a subnode, and builds the BTH
 * last.
 */
#include "platform/pst/ltp/property_context.h"

#include <stdexcept>
#include <vector>

#include "platform/pst/ltp/bth.h"
#include "platform/pst/ltp/heap.h"

namespace pst {

using base::ByteView;
using base::FormatError;

namespace {

// A PC record: wPropId (key), wPropType, dwValueHnid. MS-PST 2.3.3.3
constexpr uint8_t kPcKeySize = 2;
constexpr uint8_t kPcDataSize = 6;

// Types whose value lives in dwValueHnid itself.
bool isInline(PropType t) {
    // Such values fill the low bytes of the HNID field: a type of fixedSize 2 is decoded from the
    // first two of its four bytes.
    return t == PT_NULL || t == PT_UNSPECIFIED || (fixedSize(t) > 0 && fixedSize(t) <= 4);
}

// Visits the records of a PC node: property tag and the record's four value bytes.
void forEachRecord(const Heap& heap, const std::function<void(PropTag, ByteView)>& visit) {
    if (heap.clientSig() != bTypePC) throw FormatError("the node is not a property context");
    Bth bth(heap, heap.userRoot());
    // The sizes are checked before any record is visited, since each visit reads two key bytes and
    // six data bytes.
    if (bth.header().cbKey != kPcKeySize || bth.header().cbEnt != kPcDataSize) {
        throw FormatError("the property context's BTH has the wrong record sizes");
    }
    bth.forEach([&](ByteView key, ByteView data) {
        visit(PropTag(base::le16(key.data()), PropType(base::le16(data.data()))),
              data.subspan(2, 4));
    });
}

}  // namespace

PropertyMap readPropertyContext(const NodeData& node) {
    return readPropertyContext(node, nullptr);
}

PropertyMap readPropertyContext(const NodeData& node,
                                const std::function<bool(PropTag)>& wanted) {
    Heap heap(node);
    PropertyMap props;
    forEachRecord(heap, [&](PropTag tag, ByteView hnidBytes) {
        if (wanted && !wanted(tag)) return;
        const PropType type = tag.type();
        PropValue value;
        if (isInline(type)) {
            value = PropValue::decode(type, hnidBytes.first(fixedSize(type)));
        } else {
            // Here the four bytes are a little-endian HNID, which heap.read resolves to the
            // value's bytes.
            value = PropValue::decode(type, heap.read(base::le32(hnidBytes.data())));
        }
        // A tag already present is not replaced; the first record with it wins.
        props.emplace(tag, std::move(value));
    });
    return props;
}

std::vector<std::span<uint8_t>> heapValues(NodeData& node, std::span<const PropTag> tags) {
    std::vector<std::span<uint8_t>> out(tags.size());
    Heap heap(node);
    forEachRecord(heap, [&](PropTag tag, ByteView hnidBytes) {
        const uint32_t hnid = base::le32(hnidBytes.data());
        // Inline, empty (HNID 0) and subnode-held values are passed over, so their spans stay
        // empty.
        if (isInline(tag.type()) || hnid == 0 || !isHid(hnid)) return;
        for (size_t i = 0; i < tags.size(); ++i) {
            if (tags[i] != tag) continue;
            ByteView value = heap.get(hnid);
            // The upper 16 bits of a HID pick the heap block; the heap's read-only view is turned
            // into the same offset within the writable block, so writes through the span change
            // node.blocks.
            base::Bytes& block = node.blocks[hnid >> 16];
            out[i] = std::span<uint8_t>(block.data() + (value.data() - block.data()), value.size());
        }
    });
    return out;
}

NodeData writePropertyContext(const PropertyMap& props, const std::function<Nid()>& subnodeNid) {
    HeapWriter heap(bTypePC);
    NodeData node;
    std::vector<uint8_t> records;
    records.reserve(props.size() * (kPcKeySize + kPcDataSize));
    // The header takes the first allocation; writeBth fills it in at the end.
    Hid root = heap.allocate(size_t(8));  // the BTHHEADER first, as Outlook places it
    uint32_t nextSubnode = 1;
    uint16_t lastId = 0;
    bool first = true;
    // Reused across calls to keep its capacity; bytes points into it only while this record is
    // being placed.
    thread_local base::Bytes encoded;
    for (const auto& [tag, value] : props) {
        if (tag.type() != value.type()) {
            throw std::invalid_argument("property " + tagText(tag) + " holds a value of type " +
                                        typeName(value.type()));
        }
        // Only the previous ID is compared, so a repeated ID is caught where its tags are
        // neighbours in the map's order.
        if (!first && tag.id() == lastId) {
            throw std::invalid_argument("property ID " + tagText(tag) + " appears with two types");
        }
        first = false;
        lastId = tag.id();
        uint8_t rec[kPcKeySize + kPcDataSize] = {};
        base::putLe16(rec, tag.id());
        base::putLe16(rec + 2, tag.type());
        // Binaries and 8-bit strings are stored as they are: no copy of a large attachment.
        base::ByteView bytes;
        uint8_t fixed[16];
        if (tag.type() == PT_BINARY || tag.type() == PT_STRING8) {
            bytes = value.asBytes();
        } else if (size_t n = value.encodeFixedTo(fixed)) {
            bytes = base::ByteView(fixed, n);
        } else {
            encoded.clear();
            value.encodeTo(encoded);
            bytes = encoded;
        }
        uint32_t hnid;
        if (isInline(tag.type())) {
            hnid = 0;
            // Little-endian packing: bytes {0x01, 0x02} give HNID 0x0201.
            for (size_t i = bytes.size(); i-- > 0;) hnid = hnid << 8 | bytes[i];
        } else if (bytes.empty()) {
            hnid = 0;  // an empty value has no heap item: HNID 0, as Outlook writes it
        } else if (bytes.size() <= kMaxHeapAlloc) {
            hnid = heap.allocate(bytes);
        } else {
            hnid = subnodeNid ? subnodeNid() : ltpSubnodeNid(nextSubnode++);
            // The low five bits 0x1F mark an LTP NID (ltpSubnodeNid(1) is 0x3F); a NID already
            // used fails the emplace.
            if ((hnid & 0x1F) != 0x1F || !node.subnodes.emplace(hnid, dataNode(bytes)).second)
                throw std::invalid_argument("subnode NID " + std::to_string(hnid) +
                                            " is not a new NID of type NID_TYPE_LTP");
        }
        base::putLe32(rec + 4, hnid);
        records.insert(records.end(), rec, rec + sizeof rec);
    }
    heap.setUserRoot(writeBth(heap, kPcKeySize, kPcDataSize, records, root));
    node.blocks = heap.finish();
    return node;
}

}  // namespace pst
