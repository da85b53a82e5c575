// PST -> JSON (pstdump), in pstgen's shape.
#include "platform/pst/messaging/property_tags.h"
#include "tools/pstgen/pst_json.h"

namespace pstjson {

using nlohmann::json;
using namespace pst;

namespace {

const char* recipientKind(int64_t t) {
    switch (t) {
    case 1: return "to";
    case 2: return "cc";
    case 3: return "bcc";
    default: return "originator";
    }
}

std::string text(const PropertyMap& m, PropTag tag) {
    auto it = m.find(tag);
    return it == m.end() ? std::string() : it->second.text();
}

class Dumper {
public:
    explicit Dumper(const PstStore& store) : store_(store) {}

    json folder(Nid nid) {
        FolderInfo info = store_.folderInfo(nid);
        json j = {{"name", info.name}};
        if (!info.containerClass.empty()) j["class"] = info.containerClass;
        json messages = json::array();
        for (Nid m : store_.messages(nid)) messages.push_back(message(m));
        if (!messages.empty()) j["messages"] = std::move(messages);
        json folders = json::array();
        for (Nid f : store_.subfolders(nid)) {
            if (nidType(f) == NID_TYPE_NORMAL_FOLDER) folders.push_back(folder(f));
        }
        if (!folders.empty()) j["folders"] = std::move(folders);
        return j;
    }

    json message(Nid nid) {
        Message m = store_.openMessage(nid);
        json j = {{"class", text(m.properties(), PidTagMessageClass)}};
        json props = json::object(), named = json::array();
        for (const auto& [tag, value] : m.properties()) {
            if (tag == PidTagMessageClass) continue;
            if (tag == PidTagRtfCompressed) {
                try {
                    j["rtf"] = *m.rtfBody();
                } catch (const PstError&) {
                    props[tagText(tag)] = valueToJson(value);
                }
                continue;
            }
            if (tag.id() >= kFirstNamedId) {
                if (auto key = store_.namedPropertyKey(tag.id())) {
                    json n = {{"set", propertySetName(key->set)}};
                    if (key->isString) n["name"] = key->name;
                    else n["lid"] = key->lid;
                    n["type"] = typeToName(tag.type());
                    n["value"] = valueToJson(value);
                    named.push_back(std::move(n));
                    continue;
                }
            }
            std::string name = nameOfTag(tag);
            props[name.empty() ? tagText(tag) : name] = valueToJson(value);
        }
        j["properties"] = std::move(props);
        if (!named.empty()) j["named"] = std::move(named);
        json recipients = json::array();
        for (const PropertyMap& r : m.recipients()) {
            auto type = r.find(PidTagRecipientType);
            recipients.push_back({{"name", text(r, PidTagDisplayName)},
                                  {"address", text(r, PidTagEmailAddress)},
                                  {"addressType", text(r, PidTagAddressType)},
                                  {"kind", recipientKind(type == r.end() ? 1 : type->second.asInt())}});
        }
        if (!recipients.empty()) j["recipients"] = std::move(recipients);
        json attachments = json::array();
        for (const PropertyMap& a : m.attachments()) {
            std::string name = text(a, PidTagAttachLongFilename);
            if (name.empty()) name = text(a, PidTagAttachFilename);
            if (name.empty()) name = text(a, PidTagDisplayName);
            json aj = {{"name", name}};
            auto data = a.find(PidTagAttachDataBinary);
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

json dump(const std::string& path) {
    auto store = PstStore::open(path, false);
    Dumper d(*store);
    json folders = json::array();
    Nid top = store->ipmSubtree();
    if (top && store->ndb().hasNode(top)) {
        for (Nid f : store->subfolders(top)) {
            if (nidType(f) == NID_TYPE_NORMAL_FOLDER) folders.push_back(d.folder(f));
        }
    }
    json j = {{"store", store->displayName()}, {"folders", std::move(folders)}};
    if (top && store->ndb().hasNode(top)) {
        json messages = json::array();
        for (Nid m : store->messages(top)) messages.push_back(d.message(m));
        if (!messages.empty()) j["messages"] = std::move(messages);
    }
    return j;
}

}  // namespace pstjson
