// JSON description -> PST (pstgen).
#include <random>

#include "platform/pst/messaging/property_tags.h"
#include "tools/pstgen/pst_json.h"

namespace pstjson {

using nlohmann::json;
using namespace pst;

namespace {

// "PidTagSubject" or "0x0037001F".
PropTag tagFromKey(const std::string& key) {
    // Canonical names are tried first. Otherwise the key must be exactly "0x" or "0X" followed by
    // eight hex digits, so "0x0037001F" gives tag 0x0037001F.
    if (auto t = tagByName(key)) return *t;
    if (key.size() == 10 && key[0] == '0' && (key[1] == 'x' || key[1] == 'X')) {
        size_t used = 0;
        unsigned long v = 0;
        try {
            // stoul stops at the first non-hex character or throws. used must cover all eight
            // characters, or the key falls through to the error.
            v = std::stoul(key.substr(2), &used, 16);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 8) return PropTag(uint32_t(v));
    }
    throw JsonError("unknown property \"" + key + "\" (a canonical name or a tag like 0x0037001F)");
}

Guid setFromJson(const std::string& s) {
    // A named property set is tried first; otherwise the text is parsed as a GUID. A parse failure
    // becomes a JsonError that names the string.
    if (auto g = propertySetByName(s)) return *g;
    try {
        return guidFromString(s);
    } catch (const std::invalid_argument&) {
        throw JsonError("unknown property set \"" + s + "\"");
    }
}

RecipientType recipientType(const std::string& s) {
    if (s == "to") return RecipientType::To;
    if (s == "cc") return RecipientType::Cc;
    if (s == "bcc") return RecipientType::Bcc;
    // Only the three sending kinds are accepted; any other string throws.
    throw JsonError("recipient kind \"" + s + "\" is none of to, cc, bcc");
}

// The same size and seed always give the same bytes, because mt19937's sequence is fixed by the
// standard. Each draw supplies four bytes, low byte first. For size 6 there are two draws, and
// only two bytes of the second are used.
base::Bytes generatedBytes(size_t size, uint32_t seed) {
    base::Bytes b(size);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < size; i += 4) {
        uint32_t v = rng();
        for (size_t k = 0; k < 4 && i + k < size; ++k) b[i + k] = uint8_t(v >> (8 * k));
    }
    return b;
}

// Runs `f`, naming the place in the description in any error it throws.
template <typename F>
auto at(const std::string& where, F&& f) {
    // JsonError, nlohmann and invalid_argument errors are rethrown as a JsonError prefixed with
    // the place, as in "folders[0].messages[2].properties.PidTagSubject: ...". Other exception
    // types pass through unchanged.
    try {
        return f();
    } catch (const JsonError& e) {
        throw JsonError(where + ": " + e.what());
    } catch (const nlohmann::json::exception& e) {
        throw JsonError(where + ": " + e.what());
    } catch (const std::invalid_argument& e) {
        throw JsonError(where + ": " + e.what());
    }
}

// Creates folders and messages in a borrowed PstStore. It carries a path string into each call so
// that errors wrapped by at() name their place in the description.
class Generator {
public:
    explicit Generator(PstStore& store) : store_(store) {}

    void messages(const json& j, Nid folder, const std::string& where) {
        // contains() is checked before operator[], because reading a missing key through a const
        // json is undefined. No "messages" key means no messages.
        const json& list = j.contains("messages") ? j["messages"] : json::array();
        for (size_t i = 0; i < list.size(); ++i) {
            // where is "" at the root and "folders[0]." inside a folder, giving "messages[0]" or
            // "folders[0].messages[0]".
            message(list[i], folder, where + "messages[" + std::to_string(i) + "]");
        }
    }

    void folder(const json& j, Nid parent, const std::string& where) {
        std::string name = j.value("name", "");
        // A folder must have a name; its container class defaults to "IPF.Note".
        if (name.empty()) throw JsonError(where + ": a folder needs a \"name\"");
        Nid nid = store_.createFolder(parent, name, j.value("class", "IPF.Note"));
        // A folder's messages are created before its subfolders.
        messages(j, nid, where + ".");
        const json& folders = j.contains("folders") ? j["folders"] : json::array();
        for (size_t i = 0; i < folders.size(); ++i) {
            folder(folders[i], nid, where + ".folders[" + std::to_string(i) + "]");
        }
    }

    void message(const json& j, Nid folder, const std::string& where) {
        // The message class defaults to "IPM.Note". Nothing is written until save() at the end.
        Message m = store_.createMessage(folder, j.value("class", "IPM.Note"));
        if (j.contains("properties")) {
            for (const auto& [key, value] : j["properties"].items()) {
                // The tag's own type decides how the JSON value is read; a Unicode tag, for
                // example, expects a JSON string.
                PropTag tag = tagFromKey(key);
                m.set(tag, at(where + ".properties." + key,
                              [&] { return valueFromJson(tag.type(), value); }));
            }
        }
        if (j.contains("named")) {
            // "lid" takes precedence over "name" when both are present. "set", "type" and "value"
            // are required, and a missing one throws inside at() with this entry's path.
            for (size_t i = 0; i < j["named"].size(); ++i) {
                const json& n = j["named"][i];
                std::string w = where + ".named[" + std::to_string(i) + "]";
                at(w, [&] {
                    Guid set = setFromJson(n.at("set").get<std::string>());
                    NamedPropKey key =
                        n.contains("lid")
                            ? NamedPropKey::number(set, n["lid"].get<uint32_t>())
                            : NamedPropKey::string(set, n.at("name").get<std::string>());
                    PropType type = typeFromName(n.at("type").get<std::string>());
                    // The type comes from the entry's "type" field, because a named property's tag
                    // is only assigned when it is set.
                    m.set(key, valueFromJson(type, n.at("value")));
                    return 0;
                });
            }
        }
        // The RTF text is given as a string, the same form the Dumper writes from rtfBody.
        if (j.contains("rtf")) m.setRtfBody(j["rtf"].get<std::string>());
        if (j.contains("recipients")) {
            for (size_t i = 0; i < j["recipients"].size(); ++i) {
                const json& r = j["recipients"][i];
                at(where + ".recipients[" + std::to_string(i) + "]", [&] {
                    // Defaults are an empty name and address, addressType "SMTP" and kind "to".
                    m.addRecipient({r.value("name", ""),
                                    r.value("address", ""),
                                    r.value("addressType", "SMTP"),
                                    recipientType(r.value("kind", "to")),
                                    {}});
                    return 0;
                });
            }
        }
        if (j.contains("attachments")) {
            for (size_t i = 0; i < j["attachments"].size(); ++i) {
                const json& a = j["attachments"][i];
                at(where + ".attachments[" + std::to_string(i) + "]", [&] {
                    Attachment att;
                    att.fileName = a.at("name").get<std::string>();
                    att.mimeType = a.value("mimeType", "");
                    // "text" takes precedence, and its UTF-8 bytes are stored as they are. Then
                    // comes "base64", then "size", which generates filler bytes with "seed"
                    // (default 1). An attachment with none of these throws.
                    if (a.contains("text")) {
                        std::string t = a["text"].get<std::string>();
                        att.data.assign(t.begin(), t.end());
                    } else if (a.contains("base64")) {
                        att.data = base64Decode(a["base64"].get<std::string>());
                    } else if (a.contains("size")) {
                        att.data =
                            generatedBytes(a["size"].get<size_t>(), uint32_t(a.value("seed", 1)));
                    } else {
                        throw JsonError("an attachment needs \"text\", \"base64\" or \"size\"");
                    }
                    m.addAttachment(att);
                    return 0;
                });
            }
        }
        // Saving happens only after all properties, recipients and attachments are set.
        m.save();
    }

private:
    PstStore& store_;
};

}  // namespace

// The root must be an object, and "store" names the store (default "Personal Folders"). Root
// messages go straight into the IPM subtree, then folders are created under it, and commit()
// writes the store last.
void generate(const json& description, const std::string& path) {
    if (!description.is_object()) throw JsonError("the description must be a JSON object");
    auto store = PstStore::create(path, description.value("store", "Personal Folders"));
    Generator g(*store);
    g.messages(description, store->ipmSubtree(), "");
    const json& folders = description.contains("folders") ? description["folders"] : json::array();
    for (size_t i = 0; i < folders.size(); ++i) {
        g.folder(folders[i], store->ipmSubtree(), "folders[" + std::to_string(i) + "]");
    }
    store->commit();
}

void generateSynthetic(const SyntheticOptions& o, const std::string& path) {
    auto store = PstStore::create(path, "Synthetic");
    std::vector<Nid> folders;
    // A folder count of 0 still creates one folder, so the modulo below never divides by zero.
    for (size_t f = 0; f < std::max<size_t>(o.folders, 1); ++f) {
        folders.push_back(store->createFolder(store->ipmSubtree(),
                                              "Folder " + std::to_string(f + 1), "IPF.Note"));
    }
    std::string body;
    // The phrase is repeated and then cut to exactly bodySize bytes; a bodySize of 0 gives an
    // empty body.
    static const char words[] = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do ";
    while (body.size() < o.bodySize) body += words;
    body.resize(o.bodySize);
    // One attachment buffer, with seed 7, is shared by every message.
    base::Bytes attachment = generatedBytes(o.attachmentSize, 7);
    FileTime t{132000000000000000ULL};
    for (size_t i = 0; i < o.messages; ++i) {
        // Messages go round-robin over the folders. With 5 messages and 2 folders, messages 1, 3
        // and 5 go into Folder 1.
        Message m = store->createMessage(folders[i % folders.size()], "IPM.Note");
        m.set(PidTagSubject, PropValue::unicode("Message " + std::to_string(i + 1)));
        m.set(PidTagBody, PropValue::unicode(body));
        // i % 100 cycles through 100 distinct senders.
        m.set(PidTagSenderName, PropValue::unicode("Sender " + std::to_string(i % 100)));
        m.set(PidTagSenderEmailAddress,
              PropValue::unicode("sender" + std::to_string(i % 100) + "@example.com"));
        m.set(PidTagSenderAddressType, PropValue::unicode("SMTP"));
        m.set(PidTagSentRepresentingName, PropValue::unicode("Sender " + std::to_string(i % 100)));
        // Each message is 600000000 ticks, or 60 seconds at 10^7 ticks per second, after the
        // previous one.
        m.set(PidTagClientSubmitTime, PropValue::sysTime(FileTime{t.ticks + i * 600000000ULL}));
        // The first recipient is To and the rest are Cc.
        for (size_t r = 0; r < o.recipients; ++r) {
            m.addRecipient({"Recipient " + std::to_string(r),
                            "r" + std::to_string(r) + "@example.com",
                            "SMTP",
                            r == 0 ? RecipientType::To : RecipientType::Cc,
                            {}});
        }
        if (o.attachmentSize)
            m.addAttachment({"attachment.bin", attachment, "application/octet-stream", {}});
        m.save();
    }
    store->commit();
}

}  // namespace pstjson
