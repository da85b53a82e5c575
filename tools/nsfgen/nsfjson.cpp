/*
 * Converts between a JSON description of a Notes database and an NSF file, in both directions.
 * buildDatabase turns each document's item values into item records through addItems, adds
 * attachments as file objects, and writes the notes through NsfWriter. It then writes the
 * collections, whose entries name documents by id or give raw note IDs, and finishes the file.
 * dumpDatabase reads each note through NsfReader and, for each item name, emits the most compact
 * JSON form that rebuilds the same bytes when re-encoded: MIME text, rich text or a simple value,
 * otherwise raw base64 records. DEFAULT_CREATED and the default UNID let the dump leave out values
 * that a rebuild would supply anyway.
 */
#include "tools/nsfgen/nsfjson.h"

#include <map>
#include <stdexcept>

#include "platform/base/text.h"
#include "platform/notes/api/itemvalue.h"
#include "platform/notes/api/mimepart.h"
#include "platform/notes/api/nsfreader.h"
#include "platform/notes/api/nsfwriter.h"
#include "platform/notes/cd/richtext.h"
#include "platform/notes/cd/richtext_json.h"
#include "platform/notes/lmbcs/lmbcs.h"
#include "tools/nsfgen/base64.h"

namespace nsfgen {
namespace {

using namespace nsf;

// Every description error becomes a runtime_error whose message begins with where it happened.
[[noreturn]] void error(const std::string& where, const std::string& what) {
    throw std::runtime_error(where + ": " + what);
}

// Lowercase, two digits per byte: 0x3f gives "3f".
std::string hex(base::ByteView b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Accepts both cases of hex digits; an odd length or a non-hex character gives nullopt.
std::optional<base::Bytes> unhex(std::string_view s) {
    if (s.size() % 2) return std::nullopt;
    base::Bytes out;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = nibble(s[i]), lo = nibble(s[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return out;
}

// The dst flag is passed to parseIso only for a single "datetime" value; the "datetimes" lists use
// the default.
TIMEDATE timeFrom(const Json& v, const std::string& where, bool dst = false) {
    if (!v.is_string()) error(where, "a date and time is an ISO 8601 string");
    auto td = parseIso(v.get<std::string>(), dst);
    if (!td) error(where, "not a date and time: " + v.get<std::string>());
    return *td;
}

ItemRecord rawItem(const std::string& name, const Json& v, const std::string& where) {
    if (!v.is_object() || !v.contains("type") || !v.contains("base64"))
        error(where, "a raw item is {\"type\": N, \"flags\": N, \"base64\": \"...\"}");
    auto bytes = base64Decode(v["base64"].get<std::string>());
    if (!bytes) error(where, "bad base64");
    // flags defaults to 0 when absent, and both numbers are narrowed to 16 bits.
    return {name, uint16_t(v["type"].get<int>()), uint16_t(v.value("flags", 0)), *bytes};
}

// MIME text as written in JSON, with "\n" line breaks, to the CR LF of MIME; and back for the
// dump, when every line break is a CR LF (else nothing: the raw form keeps such bytes).
std::string crlfText(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Adds a CR only before a LF that has none, so "a\nb" becomes "a\r\nb" and existing CR LF
        // pairs stay unchanged.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}
std::optional<std::string> lfText(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // A lone CR or a lone LF gives nullopt, so only text whose line breaks are all CR LF
            // gets the readable form.
            if (i + 1 >= text.size() || text[i + 1] != '\n') return std::nullopt;
            continue;
        }
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return std::nullopt;
        out += text[i];
    }
    return out;
}

// A MIME entity as the items that keep it: its parts, and the bodies too long for an item in
// objects named "<item>-<k>.mime" (k counts the parts from 1).
struct StoredMime {
    std::vector<MimePart> parts;
    std::vector<std::pair<std::string, std::string>> objects;  // file name, bytes
};
StoredMime storeMime(const std::string& itemName, std::string_view entity) {
    StoredMime s;
    s.parts = itemizeMime(entity);
    for (size_t k = 0; k < s.parts.size(); ++k) {
        MimePart& p = s.parts[k];
        // A part whose boundary, headers and body together exceed MIME_PART_MAX_DATA has its body
        // moved out to an object.
        if (p.boundary.size() + p.headers.size() + p.body.size() <= MIME_PART_MAX_DATA) continue;
        // For item "Body" and its first part this gives "Body-1.mime". The part's body then holds
        // that name, and the flag marks it as stored in an object.
        std::string name = itemName + "-" + std::to_string(k + 1) + ".mime";
        s.objects.emplace_back(name, std::move(p.body));
        p.body = name;
        p.flags |= MIME_PART_BODY_IN_DBOBJECT;
    }
    return s;
}

// Appends the items of one JSON item value (most values make one item; rich text makes a
// "Body" item per segment and the "$Fonts" item).
void addItems(NsfWriter& writer, const std::string& name, const Json& v, const std::string& where,
              std::vector<ItemRecord>& items) {
    // The object keys are tested in a fixed order, so an object holding more than one known key
    // takes the first match. Exceptions from the item encoders and from JSON access are rethrown
    // with the location.
    try {
        if (v.is_string()) {
            items.push_back(textItem(name, v.get<std::string>()));
        } else if (v.is_number()) {
            items.push_back(numberItem(name, v.get<double>()));
        } else if (v.is_array()) {
            std::vector<std::string> values;
            for (const Json& e : v) {
                if (!e.is_string()) error(where, "a text list holds strings only");
                values.push_back(e.get<std::string>());
            }
            items.push_back(textListItem(name, values));
        } else if (v.is_object() && v.contains("datetime")) {
            items.push_back(timeItem(name, timeFrom(v["datetime"], where, v.value("dst", false))));
        } else if (v.is_object() && v.contains("datetimes")) {
            std::vector<TIMEDATE> list;
            for (const Json& e : v["datetimes"]) list.push_back(timeFrom(e, where));
            items.push_back(timesItem(name, list));
        } else if (v.is_object() && v.contains("numbers")) {
            items.push_back(numbersItem(name, v["numbers"].get<std::vector<double>>()));
        } else if (v.is_object() && v.contains("lmbcs")) {
            auto bytes = unhex(v["lmbcs"].get<std::string>());
            if (!bytes) error(where, "\"lmbcs\" takes hex digits");
            items.push_back(lmbcsTextItem(name, base::asString(*bytes)));
        } else if (v.is_object() && v.contains("richtext")) {
            // The value is re-parsed from its dump to hand cd::richTextFromJson the JSON type it
            // takes.
            cd::RichText text = cd::richTextFromJson(nlohmann::json::parse(v["richtext"].dump()));
            // {"repeat": N} repeats the blocks, for long bodies in small descriptions.
            if (v.contains("repeat")) {
                size_t times = v["repeat"].get<size_t>();
                // Only 1 to 100000 repeats are allowed. For example, 3 repeats of 2 blocks give 6
                // blocks.
                if (times == 0 || times > 100000) error(where, "\"repeat\" takes 1 to 100000");
                // The blocks are copied first, because inserting a vector's own range into itself
                // is not allowed.
                std::vector<cd::Block> once = text.blocks;
                for (size_t k = 1; k < times; ++k)
                    text.blocks.insert(text.blocks.end(), once.begin(), once.end());
            }
            cd::EncodedRichText encoded = cd::encode(text);
            // Each encoded segment becomes its own composite item under the same name. The font
            // table becomes a "$Fonts" item only when it is non-empty.
            for (base::Bytes& segment : encoded.segments)
                items.push_back({name, TYPE_COMPOSITE, 0, std::move(segment)});
            if (!encoded.fontTable.empty())
                items.push_back({"$Fonts", TYPE_COMPOSITE, 0, std::move(encoded.fontTable)});
        } else if (v.is_object() && v.contains("mime")) {
            if (!v["mime"].is_string()) error(where, "\"mime\" takes the MIME text");
            // The MIME text gets CR LF line breaks before it is split into parts.
            addMimeItems(writer, name, crlfText(v["mime"].get<std::string>()), items);
        } else if (v.is_object() && v.contains("raw")) {
            // Each element of "raw" becomes a separate item of the same name, in array order.
            for (const Json& r : v["raw"]) items.push_back(rawItem(name, r, where));
        } else {
            error(where, "unknown item value " + v.dump());
        }
    } catch (const std::invalid_argument& e) {
        error(where, e.what());
    } catch (const Json::exception& e) {
        error(where, e.what());
    }
}

// Notes made from a description without "created" get this time, so that builds repeat.
const TIMEDATE DEFAULT_CREATED = *parseIso("2008-01-01T00:00:00Z");

}  // namespace

// Writes the parts as MIME part items with flags 0, then attaches one file per body that was moved
// out. mimeJson accepts only flags 0 when it reads these back.
void addMimeItems(NsfWriter& writer, const std::string& name, std::string_view entity,
                  std::vector<ItemRecord>& items) {
    StoredMime stored = storeMime(name, entity);
    for (const MimePart& part : stored.parts)
        items.push_back({name, TYPE_MIME_PART, 0, encodeMimePart(part)});
    for (const auto& [file, bytes] : stored.objects)
        items.push_back(attachFile(writer, file, base::asBytes(bytes)));
}

// Gives deterministic filler bytes, so the same name and size always give the same content. The
// name is hashed with 64-bit FNV-1a to seed a 13/7/17 xorshift generator, and bits 24 to 31 of
// each state become one byte.
base::Bytes generatedBytes(std::string_view name, uint64_t size) {
    uint64_t state = 0xCBF29CE484222325ull;
    for (unsigned char c : name) state = (state ^ c) * 0x100000001B3ull;
    base::Bytes out(size);
    for (uint64_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        out[i] = uint8_t(state >> 24);
    }
    return out;
}

// All documents are added before any collection, so a collection can name any document in the
// description, whatever its position.
void buildDatabase(const Json& d, const std::string& path) {
    if (!d.is_object()) error("description", "the top level is an object");
    NsfWriter w(path);
    if (d.contains("title")) w.setTitle(d["title"].get<std::string>());
    std::map<std::string, NOTEID> ids;
    size_t index = 0;
    const Json documents = d.value("documents", Json::array());
    const Json collections = d.value("collections", Json::array());
    for (const Json& doc : documents) {
        // A document without "id" gets "#" and its zero-based position: the third document is
        // "#2".
        std::string id = doc.value("id", "#" + std::to_string(index));
        std::string where = "document " + id;
        ++index;
        NoteOptions o;
        // "created" falls back to the fixed default, which the dump then leaves out. "modified" is
        // left to NoteOptions unless it is given.
        o.created = DEFAULT_CREATED;
        if (doc.contains("noteid")) o.id = doc["noteid"].get<NOTEID>();
        if (doc.contains("created")) o.created = timeFrom(doc["created"], where);
        if (doc.contains("modified")) o.modified = timeFrom(doc["modified"], where);
        if (doc.contains("unid")) {
            auto bytes = unhex(doc["unid"].get<std::string>());
            // A UNID must decode to exactly 16 bytes.
            if (!bytes || bytes->size() != 16) error(where, "\"unid\" takes 32 hex digits");
            UNID unid;
            std::copy(bytes->begin(), bytes->end(), unid.begin());
            o.unid = unid;
        }
        std::vector<ItemRecord> items;
        const Json itemList = doc.value("items", Json::object());
        const Json attachmentList = doc.value("attachments", Json::array());
        for (const auto& [name, value] : itemList.items())
            addItems(w, name, value, where + ", item " + name, items);
        for (const Json& a : attachmentList) {
            std::string name = a.value("name", "");
            if (name.empty()) error(where, "an attachment needs a name");
            base::Bytes bytes;
            // An attachment's bytes come from "text", "base64" or a generated "size", in that
            // order of preference. With none of them the file is empty.
            if (a.contains("text")) {
                const std::string text = a["text"].get<std::string>();
                bytes.assign(text.begin(), text.end());
            } else if (a.contains("base64")) {
                auto b = base64Decode(a["base64"].get<std::string>());
                if (!b) error(where + ", attachment " + name, "bad base64");
                bytes = std::move(*b);
            } else if (a.contains("size")) {
                bytes = generatedBytes(name, a["size"].get<uint64_t>());
            }
            items.push_back(attachFile(w, name, bytes));
        }
        try {
            NOTEID noteId = w.addNote(items, o);
            // A second document with the same id is an error.
            if (!ids.emplace(id, noteId).second) error(where, "the id is used twice");
        } catch (const std::invalid_argument& e) {
            error(where, e.what());
        }
    }
    for (const Json& c : collections) {
        std::string name = c.value("name", "");
        if (name.empty()) error("collection", "a collection needs a name");
        std::vector<NOTEID> entries;
        const Json entryList = c.value("entries", Json::array());
        for (const Json& e : entryList) {
            // Unsigned numbers are used as note IDs as they are. Any other entry must be the
            // string id of a document in this description.
            if (e.is_number_unsigned()) {
                entries.push_back(e.get<NOTEID>());  // a note ID, possibly of no note
            } else {
                auto it = ids.find(e.get<std::string>());
                if (it == ids.end())
                    error("collection " + name, "no document " + e.get<std::string>());
                entries.push_back(it->second);
            }
        }
        w.addCollection(name, c.value("folder", false), entries);
    }
    // Called once, after every note and collection has been added.
    w.finish();
}

namespace {

Json rawJson(const ItemRecord& item) {
    return Json{{"type", item.type}, {"flags", item.flags}, {"base64", base64Encode(item.value)}};
}

// The simple JSON form of one item, or null when only the raw form keeps it exactly.
Json simpleJson(const ItemRecord& item) {
    try {
        if (item.flags != ITEM_SUMMARY) return nullptr;
        switch (item.type) {
            case TYPE_TEXT: {
                auto text = lmbcsToUtf8(base::asString(item.value));
                // Text that survives LMBCS to UTF-8 and back becomes a plain string. Otherwise its
                // exact bytes are kept as an "lmbcs" hex value, which addItems reads back.
                if (text && utf8ToLmbcs(*text) == base::asString(item.value)) return *text;
                return Json{{"lmbcs", hex(item.value)}};
            }
            case TYPE_TEXT_LIST: {
                Json list = Json::array();
                for (const std::string& v : decodeTextList(item.value)) {
                    auto text = lmbcsToUtf8(v);
                    if (!text || utf8ToLmbcs(*text) != v) return nullptr;
                    list.push_back(*text);
                }
                // Each entry round-trips, and the whole list must also re-encode to the same
                // bytes.
                if (encodeTextList(decodeTextList(item.value)) != item.value) return nullptr;
                return list;
            }
            case TYPE_NUMBER:
                // Only a single 8-byte number maps to a JSON number.
                if (item.value.size() != 8) return nullptr;
                return decodeNumbers(item.type, item.value).list[0];
            case TYPE_NUMBER_RANGE: {
                NumberRange n = decodeNumbers(item.type, item.value);
                // Lists that contain ranges have no simple form.
                if (!n.ranges.empty() || encodeNumberRange(n) != item.value) return nullptr;
                return Json{{"numbers", n.list}};
            }
            case TYPE_TIME: {
                if (item.value.size() != 8) return nullptr;
                TIMEDATE td = decodeTimes(item.type, item.value).list[0];
                std::string iso = formatIso(td);
                // The ISO string must parse back to the same TIMEDATE with the same
                // daylight-saving flag that "dst" would pass when rebuilding.
                if (iso.empty() || parseIso(iso, observesDaylightSaving(td)) != td) return nullptr;
                Json j{{"datetime", iso}};
                if (observesDaylightSaving(td)) j["dst"] = true;
                return j;
            }
            case TYPE_TIME_RANGE: {
                TimeRange t = decodeTimes(item.type, item.value);
                if (!t.ranges.empty() || encodeTimeRange(t) != item.value) return nullptr;
                Json list = Json::array();
                for (const TIMEDATE& td : t.list) {
                    std::string iso = formatIso(td);
                    // List entries are checked without a dst flag, because the build path for
                    // "datetimes" passes none.
                    if (iso.empty() || parseIso(iso) != td) return nullptr;
                    list.push_back(iso);
                }
                return Json{{"datetimes", list}};
            }
        }
    } catch (const base::FormatError&) {
    }
    // Unknown item types and undecodable values end here as null.
    return nullptr;
}

// Tells whether a "$FILE" item holds a MIME body that mimeJson already covers; a value that cannot
// be decoded counts as not.
bool isMimeObject(const ItemRecord& item, const std::vector<std::string>& mimeFiles) {
    try {
        std::string name = decodeFileObject(item.value).lmbcsName;
        return std::find(mimeFiles.begin(), mimeFiles.end(), name) != mimeFiles.end();
    } catch (const base::FormatError&) {
        return false;
    }
}

// The {"mime": text} form of the MIME items of `name`, when building it gives back the same
// items and objects; the names of the "$FILE" items it makes go to `objectFiles`.
Json mimeJson(const std::string& name, const std::vector<const ItemRecord*>& same,
              const std::map<std::string, std::string>& files,
              std::vector<std::string>& objectFiles) {
    // Each item must be a MIME part with flags 0 that re-encodes to its own bytes. The entity is
    // then assembled, taking moved-out bodies from `files`, where a missing object throws.
    // Splitting it again must give the same parts, and its text must have only CR LF breaks and be
    // valid UTF-8.
    try {
        std::vector<MimePart> parts;
        for (const ItemRecord* i : same) {
            if (i->type != TYPE_MIME_PART || i->flags != 0) return nullptr;
            parts.push_back(decodeMimePart(i->value));
            if (encodeMimePart(parts.back()) != i->value) return nullptr;
        }
        std::string entity = assembleMime(parts, [&](const std::string& file) {
            auto it = files.find(file);
            if (it == files.end()) throw base::FormatError("no object");
            return it->second;
        });
        StoredMime again = storeMime(name, entity);
        if (again.parts != parts) return nullptr;
        auto text = lfText(entity);
        if (!text || !base::isValidUtf8(*text)) return nullptr;
        // These names let the attachment pass skip the objects that belong to this MIME body.
        for (const auto& [file, bytes] : again.objects) objectFiles.push_back(file);
        return Json{{"mime", *text}};
    } catch (const base::FormatError&) {
    } catch (const std::length_error&) {
    }
    return nullptr;
}

}  // namespace

Json dumpDatabase(const std::string& path) {
    std::shared_ptr<NsfReader> r;
    try {
        // Open failures are reported as the Notes error message for the path.
        r = NsfReader::open(path);
    } catch (const StatusError& e) {
        error(path, LNGetErrorMessage(e.status));
    }
    try {
        Json out;
        out["title"] = r->title();
        Json docs = Json::array();
        for (NOTEID id : r->noteIds()) {
            auto info = r->note(id);
            Json doc;
            doc["id"] = std::to_string(id);
            doc["noteid"] = id;
            std::string title = r->title();
            // The UNID is written only when it differs from the default for this title and note
            // ID.
            if (info->unid != defaultUnid(title, id)) doc["unid"] = hex(info->unid);
            if (info->created != DEFAULT_CREATED) doc["created"] = formatIso(info->created);
            // "modified" is left out when it equals "created".
            if (info->modified != info->created) doc["modified"] = formatIso(info->modified);
            std::vector<ItemRecord> items;
            for (ItemHeader& h : r->items(id))
                items.push_back({h.name, h.type, h.flags,
                                 h.value ? *h.value : r->itemValue(id, h.seq)});

            Json itemsJson = Json::object();
            Json attachments = Json::array();
            std::map<std::string, std::vector<const ItemRecord*>> byName;
            // These pointers into `items` stay valid, because the vector is not changed after this
            // point.
            for (const ItemRecord& item : items) byName[item.name].push_back(&item);
            const ItemRecord* fonts = nullptr;
            // If there are several composite "$Fonts" items, the last one is used for decoding
            // rich text.
            for (const ItemRecord& item : items)
                if (item.name == "$Fonts" && item.type == TYPE_COMPOSITE) fonts = &item;
            bool fontsUsed = false;
            std::map<std::string, bool> done;
            Json fileRaw = Json::array();

            // MIME bodies first: the "$FILE" items that hold their long parts belong to them,
            // not to the attachments.
            std::map<std::string, std::string> files;
            for (const ItemRecord& item : items) {
                if (item.type != TYPE_OBJECT || item.name != "$FILE") continue;
                try {
                    FileObject f = decodeFileObject(item.value);
                    std::string bytes;
                    // Objects are keyed by their LMBCS file name; one that fails to decode or read
                    // is left out.
                    if (r->readObject(f.rrv, [&](base::ByteView b) { bytes += base::asString(b); }))
                        files.emplace(f.lmbcsName, std::move(bytes));
                } catch (const base::FormatError&) {
                }
            }
            std::vector<std::string> mimeFiles;
            std::map<std::string, Json> mimeForms;
            for (const ItemRecord& item : items) {
                if (item.type != TYPE_MIME_PART || mimeForms.count(item.name)) continue;
                // Computed once per name. A null result means the name falls through to the later
                // forms.
                mimeForms[item.name] = mimeJson(item.name, byName[item.name], files, mimeFiles);
            }

            // The forms are tried in order: attachment, MIME, rich text, simple, raw. `done` marks
            // a name once its value has been written, so the other items of that name are skipped.
            // "$FILE" items are never marked done, so each is handled on its own.
            for (const ItemRecord& item : items) {
                if (done[item.name]) continue;
                const auto& same = byName[item.name];
                if (item.type == TYPE_OBJECT && item.name == "$FILE") {
                    if (isMimeObject(item, mimeFiles)) continue;
                    FileObject f;
                    base::Bytes bytes;
                    bool ok = false;
                    try {
                        f = decodeFileObject(item.value);
                        ok = r->readObject(f.rrv, [&](base::ByteView b) {
                            bytes.insert(bytes.end(), b.begin(), b.end());
                        });
                    } catch (const base::FormatError&) {
                    }
                    auto name = ok ? lmbcsToUtf8(f.lmbcsName) : std::nullopt;
                    // The readable attachment form needs a decodable UTF-8 name, the stated size
                    // matching the bytes read, and ITEM_SUMMARY flags. Anything else keeps its
                    // exact bytes in the raw "$FILE" list.
                    if (ok && name && f.fileSize == bytes.size() && item.flags == ITEM_SUMMARY) {
                        attachments.push_back({{"name", *name}, {"base64", base64Encode(bytes)}});
                    } else {
                        fileRaw.push_back(rawJson(item));
                    }
                    continue;
                }
                if (auto mime = mimeForms.find(item.name);
                    mime != mimeForms.end() && !mime->second.is_null()) {
                    itemsJson[item.name] = mime->second;
                    done[item.name] = true;
                    continue;
                }
                // Rich text: every composite item of the name, read back as one value, when the
                // codec reproduces their bytes exactly.
                bool allComposite = std::all_of(same.begin(), same.end(), [](const ItemRecord* i) {
                    return i->type == TYPE_COMPOSITE && i->flags == 0;
                });
                // "$Fonts" is never treated as rich text; it is regenerated from the rich text
                // that uses it.
                if (allComposite && item.name != "$Fonts") {
                    std::vector<base::ByteView> segments;
                    for (const ItemRecord* i : same) segments.push_back(i->value);
                    base::ByteView fontBytes =
                        fonts ? base::ByteView(fonts->value) : base::ByteView();
                    cd::DecodedRichText decoded = cd::decode(segments, fontBytes);
                    cd::EncodedRichText again = cd::encode(decoded.text);
                    // A damaged decode or a different segment count rules out the rich text form
                    // before any bytes are compared.
                    bool same_bytes = !decoded.damaged && again.segments.size() == same.size();
                    for (size_t k = 0; same_bytes && k < same.size(); ++k)
                        same_bytes = again.segments[k] == same[k]->value;
                    // The regenerated font table must match the stored "$Fonts" exactly, or be
                    // empty when there is none.
                    if (same_bytes &&
                        (fonts ? again.fontTable == fonts->value : again.fontTable.empty())) {
                        itemsJson[item.name] = Json{
                            {"richtext", Json::parse(cd::richTextToJson(decoded.text).dump())}};
                        fontsUsed = fontsUsed || fonts;
                        done[item.name] = true;
                        continue;
                    }
                }
                // Only a name with a single item can take a simple form.
                if (same.size() == 1 && item.name != "$Fonts") {
                    Json simple = simpleJson(item);
                    if (!simple.is_null()) {
                        itemsJson[item.name] = simple;
                        done[item.name] = true;
                        continue;
                    }
                }
                // The fallback keeps every item of the name, in stored order, as base64 records
                // that rawItem rebuilds byte for byte.
                Json raw = Json::array();
                for (const ItemRecord* i : same) raw.push_back(rawJson(*i));
                itemsJson[item.name] = Json{{"raw", raw}};
                done[item.name] = true;
            }
            // "$Fonts" is dropped when rich text reproduced it, because building that rich text
            // writes it again.
            if (fontsUsed && itemsJson.contains("$Fonts")) itemsJson.erase("$Fonts");
            // All "$FILE" items without an attachment form are gathered under one raw "$FILE"
            // value.
            if (!fileRaw.empty()) itemsJson["$FILE"] = Json{{"raw", fileRaw}};
            doc["items"] = itemsJson;
            if (!attachments.empty()) doc["attachments"] = attachments;
            docs.push_back(doc);
        }
        Json collections = Json::array();
        std::vector<NOTEID> all = r->noteIds();
        for (const CollectionInfo& c : r->collections()) {
            Json entries = Json::array();
            for (NOTEID e : r->entries(c.id)) {
                // binary_search needs noteIds() to be sorted. Existing notes are written as the
                // string ids that the documents carry, and IDs with no note stay as numbers,
                // matching the two entry forms that buildDatabase accepts.
                if (std::binary_search(all.begin(), all.end(), e))
                    entries.push_back(std::to_string(e));
                else
                    entries.push_back(e);
            }
            collections.push_back({{"name", c.name}, {"folder", c.folder}, {"entries", entries}});
        }
        out["collections"] = collections;
        out["documents"] = docs;
        return out;
    } catch (const StatusError& e) {
        // Reader failures during the dump are reported with the path, like failures to open.
        error(path, LNGetErrorMessage(e.status));
    }
}

}  // namespace nsfgen
