// PST -> JSON (pstdump), in pstgen's shape.
#include <ostream>
#include <sstream>
#include <vector>

#include "platform/pst/messaging/property_tags.h"
#include "tools/pstgen/pst_json.h"

namespace pstjson {

using nlohmann::json;
using namespace pst;

namespace {

// Maps PidTagRecipientType values 1, 2 and 3 to the same "to", "cc" and "bcc" names that pstgen's
// recipientType reads. Any other value is written as "originator".
const char* recipientKind(int64_t t) {
    switch (t) {
        case 1:
            return "to";
        case 2:
            return "cc";
        case 3:
            return "bcc";
        default:
            return "originator";
    }
}

// A missing property gives an empty string, which lets callers chain fallbacks on empty().
std::string text(const PropertyMap& m, PropTag tag) {
    auto it = m.find(tag);
    return it == m.end() ? std::string() : it->second.text();
}

// JSON written as it is produced: objects and arrays are opened and closed on the stream, and
// only the values inside them (one message, say) are held as nlohmann::json. `indent` < 0 writes
// one line.
class JsonStream {
public:
    JsonStream(std::ostream& os, int indent) : os_(os), indent_(indent) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // Dumping the key as a json string escapes it. afterKey_ tells the following value or open not
    // to write a separator, because the key already did.
    void key(const std::string& k) {
        separate();
        os_ << json(k).dump() << (indent_ >= 0 ? ": " : ":");
        afterKey_ = true;
    }
    // A value right after a key stays on the key's line. Elsewhere, as an array element, it first
    // gets its comma and newline through separate().
    void value(const json& v) {
        if (!afterKey_) separate();
        afterKey_ = false;
        if (indent_ < 0) {
            os_ << v.dump();
            return;
        }
        // Nested lines of the value start at this depth.
        std::string text = v.dump(indent_);
        // With indent 2 at depth 3, every newline inside the dumped value is followed by 6 spaces.
        // A nested value's own indentation therefore continues from the depth where it sits.
        std::string pad = "\n" + std::string(size_t(indent_) * depth(), ' ');
        size_t from = 0;
        // Each pass writes one line without its newline, then the newline and padding. The text
        // after the last newline is written once the loop ends.
        for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
            os_.write(text.data() + from, std::streamsize(nl - from));
            os_ << pad;
        }
        os_.write(text.data() + from, std::streamsize(text.size() - from));
    }

private:
    size_t depth() const { return empty_.size(); }
    void newline() {
        if (indent_ >= 0) os_ << '\n' << std::string(size_t(indent_) * depth(), ' ');
    }
    // Before a key, or a value in an array: a comma after the previous member, a new line.
    void separate() {
        // At top level, with no container open, there is nothing to separate.
        if (empty_.empty()) return;
        // The innermost container's flag is cleared at its first member, so every later member
        // gets a leading comma.
        if (!empty_.back()) os_ << ',';
        empty_.back() = false;
        newline();
    }
    void open(char c) {
        if (!afterKey_) separate();
        afterKey_ = false;
        os_ << c;
        empty_.push_back(true);
    }
    void close(char c) {
        // An empty container closes on the same line, as {} or []. Otherwise the bracket goes on a
        // new line at the parent's depth, because pop_back runs before newline().
        bool wasEmpty = empty_.back();
        empty_.pop_back();
        if (!wasEmpty) newline();
        os_ << c;
    }

    std::ostream& os_;
    int indent_;
    std::vector<bool> empty_;  // per open object or array: nothing written into it yet
    // Set by key() and consumed by the next value() or open().
    bool afterKey_ = false;
};

// Writes a store's folder tree through a JsonStream, with the name, class, messages and folders
// keys that pstgen's Generator reads.
class Dumper {
public:
    explicit Dumper(const PstStore& store) : store_(store) {}

    // The folder as one JSON object, its messages converted and written one at a time.
    void folder(Nid nid, JsonStream& out) {
        FolderInfo info = store_.folderInfo(nid);
        out.beginObject();
        out.key("name");
        out.value(info.name);
        // "class" is left out when it is empty; pstgen then falls back to "IPF.Note".
        if (!info.containerClass.empty()) {
            out.key("class");
            out.value(info.containerClass);
        }
        messages(store_.messages(nid), out);
        std::vector<Nid> folders;
        // Only subfolders of the normal folder type are written; other node types are skipped.
        for (Nid f : store_.subfolders(nid)) {
            if (nidType(f) == NID_TYPE_NORMAL_FOLDER) folders.push_back(f);
        }
        if (!folders.empty()) {
            out.key("folders");
            out.beginArray();
            for (Nid f : folders) folder(f, out);
            out.endArray();
        }
        out.endObject();
    }

    void messages(const std::vector<Nid>& nids, JsonStream& out) {
        // An empty folder gets no "messages" key at all.
        if (nids.empty()) return;
        out.key("messages");
        out.beginArray();
        // Each message is built as one json value and streamed before the next one is opened, so
        // at most one message's json is held at a time.
        for (Nid m : nids) out.value(message(m));
        out.endArray();
    }

    json message(Nid nid) {
        Message m = store_.openMessage(nid);
        // The class is written first, and the loop below skips it so it is not repeated under
        // properties.
        json j = {{"class", text(m.properties(), PidTagMessageClass)}};
        json props = json::object(), named = json::array();
        for (const auto& [tag, value] : m.properties()) {
            if (tag == PidTagMessageClass) continue;
            // The compressed RTF is written decompressed under "rtf", the key pstgen passes to
            // setRtfBody. If rtfBody throws PstError, the raw property goes into properties
            // instead.
            if (tag == PidTagRtfCompressed) {
                try {
                    j["rtf"] = *m.rtfBody();
                } catch (const PstError&) {
                    props[tagText(tag)] = valueToJson(value);
                }
                continue;
            }
            // Ids at or above kFirstNamedId go to "named" as set, name or lid, type and value,
            // when the store knows their mapping. Without a mapping they fall through and are
            // written as ordinary properties.
            if (tag.id() >= kFirstNamedId) {
                if (auto key = store_.namedPropertyKey(tag.id())) {
                    json n = {{"set", propertySetName(key->set)}};
                    if (key->isString)
                        n["name"] = key->name;
                    else
                        n["lid"] = key->lid;
                    n["type"] = typeToName(tag.type());
                    n["value"] = valueToJson(value);
                    named.push_back(std::move(n));
                    continue;
                }
            }
            std::string name = nameOfTag(tag);
            // Tags without a canonical name are keyed by tagText instead.
            props[name.empty() ? tagText(tag) : name] = valueToJson(value);
        }
        j["properties"] = std::move(props);
        if (!named.empty()) j["named"] = std::move(named);
        json recipients = json::array();
        for (const PropertyMap& r : m.recipients()) {
            // A recipient without PidTagRecipientType is written as kind 1, "to".
            auto type = r.find(PidTagRecipientType);
            recipients.push_back(
                {{"name", text(r, PidTagDisplayName)},
                 {"address", text(r, PidTagEmailAddress)},
                 {"addressType", text(r, PidTagAddressType)},
                 {"kind", recipientKind(type == r.end() ? 1 : type->second.asInt())}});
        }
        if (!recipients.empty()) j["recipients"] = std::move(recipients);
        json attachments = json::array();
        for (const PropertyMap& a : m.attachments()) {
            // The name falls back from the long file name to the short one, then to the display
            // name.
            std::string name = text(a, PidTagAttachLongFilename);
            if (name.empty()) name = text(a, PidTagAttachFilename);
            if (name.empty()) name = text(a, PidTagDisplayName);
            json aj = {{"name", name}};
            auto data = a.find(PidTagAttachDataBinary);
            // An attachment with data gets its size and a SHA-256 hex digest instead of its bytes.
            // One without data records PidTagAttachMethod, or 0 when that is absent.
            if (data != a.end()) {
                aj["size"] = data->second.asBytes().size();
                aj["sha256"] = sha256Hex(data->second.asBytes());
            } else {
                auto method = a.find(PidTagAttachMethod);
                aj["method"] = method == a.end() ? 0 : method->second.asInt();
            }
            attachments.push_back(std::move(aj));
        }
        if (!attachments.empty()) j["attachments"] = std::move(attachments);
        return j;
    }

private:
    const PstStore& store_;
};

}  // namespace

// Writes the root object: the store name, the folders under the IPM subtree, then any messages
// held directly in the subtree. This is the same layout that generate reads.
void dumpTo(const std::string& path, std::ostream& os, int indent) {
    auto store = PstStore::open(path, false);
    Dumper d(*store);
    JsonStream out(os, indent);
    out.beginObject();
    out.key("store");
    out.value(store->displayName());
    Nid top = store->ipmSubtree();
    // A top of 0, or a nid whose node is not in the database, is treated as having no folder tree.
    // "folders" is then written as [].
    bool hasTop = top && store->ndb().hasNode(top);
    out.key("folders");
    out.beginArray();
    if (hasTop) {
        for (Nid f : store->subfolders(top)) {
            if (nidType(f) == NID_TYPE_NORMAL_FOLDER) d.folder(f, out);
        }
    }
    out.endArray();
    if (hasTop) d.messages(store->messages(top), out);
    out.endObject();
    // The closing newline ends the output on its own line; json::parse in dump ignores it.
    os << "\n";
}

// Writes the same document in one line into a string and parses it back. The whole store's JSON is
// therefore held in memory, which is how pstdump --summary reads it.
json dump(const std::string& path) {
    std::ostringstream text;
    dumpTo(path, text, -1);
    return json::parse(text.str());
}

}  // namespace pstjson
