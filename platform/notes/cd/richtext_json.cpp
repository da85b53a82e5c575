/*
 * Converts the rich-text model to and from JSON. Reading descends blocksFromJson, blockFromJson,
 * runFromJson and styleFromJson, recursing through table cells with a depth count. Each level
 * extends a `where` path such as " block 2 row 1 cell 3 block 1 run 4", so every rejection thrown
 * by fail names its exact spot. Writing walks the same shape in reverse and leaves out defaults
 * (false flags, size 10, left alignment, link text equal to its URL), which reading fills back in.
 */
#include "platform/notes/cd/richtext_json.h"

#include "platform/notes/cd/lmbcs.h"
#include "platform/notes/cd/records.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace cd {

using nlohmann::json;

namespace {

// `where` is empty at the top level or starts with a space, so messages read "rich text: ..." or
// "rich text block 2 run 1: ...".
[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw std::invalid_argument("rich text" + where + ": " + what);
}

// A missing key means false, but a present key of any non-boolean type, null included, is an error
// rather than false.
bool flag(const json& j, const char* key, const std::string& where) {
    auto it = j.find(key);
    if (it == j.end()) return false;
    if (!it->is_boolean()) fail(where, std::string("\"") + key + "\" must be true or false");
    return it->get<bool>();
}

// j.at throws nlohmann's out_of_range on a missing key, so every caller tests contains first.
std::string string(const json& j, const char* key, const std::string& where) {
    const json& v = j.at(key);
    if (!v.is_string()) fail(where, std::string("\"") + key + "\" must be a string");
    return v.get<std::string>();
}

// A non-string becomes "" and fails the length test, so it gets the same message as a malformed
// string. For example, "#1a2B3c" passes (isxdigit takes either case) and gives 0x1A2B3C, while
// "#12345" fails.
uint32_t parseColor(const json& v, const std::string& where) {
    const std::string s = v.is_string() ? v.get<std::string>() : "";
    bool ok = s.size() == 7 && s[0] == '#';
    // Casting to uint8_t keeps isxdigit defined for bytes above 0x7F.
    for (size_t i = 1; ok && i < s.size(); ++i) ok = std::isxdigit(uint8_t(s[i]));
    if (!ok) fail(where, "\"color\" must look like \"#RRGGBB\"");
    // Six hex digits never exceed 0xFFFFFF, so the narrowing to uint32_t loses nothing.
    return uint32_t(std::stoul(s.substr(1), nullptr, 16));
}

TextStyle styleFromJson(const json& j, const std::string& where) {
    TextStyle s;
    s.bold = flag(j, "bold", where);
    s.italic = flag(j, "italic", where);
    s.underline = flag(j, "underline", where);
    s.strike = flag(j, "strike", where);
    if (auto it = j.find("color"); it != j.end()) s.color = parseColor(*it, where);
    if (auto it = j.find("size"); it != j.end()) {
        // The range is checked on the long long before narrowing. It matches the encoder's clamp
        // to 1..255, so a parsed size is never altered on writing. A float such as 12.0 fails
        // is_number_integer.
        if (!it->is_number_integer() || it->get<long long>() < 1 || it->get<long long>() > 255)
            fail(where, "\"size\" must be a whole number of points from 1 to 255");
        s.size = int(it->get<long long>());
    }
    if (j.contains("face")) {
        s.face = string(j, "face", where);
        base::Bytes lmbcs;
        // The name is measured in its stored LMBCS form. A face that cannot be converted throws
        // runtime_error here, not invalid_argument. An ASCII name of 31 letters fits and one of 32
        // fails.
        detail::appendLmbcs(lmbcs, s.face);
        // CDFACE keeps a face name in MAXFACESIZE bytes with its terminating NUL.
        if (lmbcs.size() > detail::kMaxFaceSize - 1)
            fail(where, "\"face\" is longer than a Notes font table holds (31 bytes)");
    }
    return s;
}

// Style keys are accepted on every kind of run, so a line break, link or attachment may carry
// formatting. `allowed` adds only the kind's own keys, so {"br": true, "text": "x"} is rejected.
void checkKeys(const json& j, std::initializer_list<const char*> allowed, const std::string& where) {
    static const char* const styleKeys[] = {"bold", "italic", "underline", "strike", "color",
                                            "size", "face"};
    for (const auto& [key, value] : j.items()) {
        bool known = false;
        for (const char* k : allowed) known = known || key == k;
        for (const char* k : styleKeys) known = known || key == k;
        if (!known) fail(where, "unknown key \"" + key + "\"");
    }
}

Run runFromJson(const json& j, const std::string& where) {
    if (!j.is_object()) fail(where, "a run must be an object");
    Run r;
    // The order of these tests fixes precedence when several kind keys appear. A run with both
    // "link" and "attachment" is taken as a link, then rejected by checkKeys.
    if (j.contains("link")) {
        checkKeys(j, {"link", "text"}, where);
        r.kind = Run::Kind::Link;
        r.target = string(j, "link", where);
        // Without "text", the URL itself is the shown text.
        r.text = j.contains("text") ? string(j, "text", where) : r.target;
    } else if (j.contains("attachment")) {
        checkKeys(j, {"attachment"}, where);
        r.kind = Run::Kind::Attachment;
        r.text = string(j, "attachment", where);
    } else if (j.contains("br")) {
        checkKeys(j, {"br"}, where);
        // Only the boolean true passes; false is rejected rather than ignored.
        if (j["br"] != true) fail(where, "\"br\" must be true");
        r.kind = Run::Kind::LineBreak;
    } else if (j.contains("text")) {
        checkKeys(j, {"text"}, where);
        r.text = string(j, "text", where);
        // Inside composite records a NUL is a line break.
        if (r.text.find('\0') != std::string::npos)
            fail(where, "text may not contain NUL; a line break is {\"br\": true}");
    } else {
        fail(where, "a run needs \"text\", \"br\", \"link\" or \"attachment\"");
    }
    // Style is read after the kind's key check, so an unknown key is reported before a bad style
    // value.
    r.style = styleFromJson(j, where);
    return r;
}

std::vector<Block> blocksFromJson(const json& j, const std::string& where, int depth);

Block blockFromJson(const json& j, const std::string& where, int depth) {
    if (!j.is_object()) fail(where, "a block must be an object");
    if (j.contains("par")) {
        for (const auto& [key, value] : j.items())
            if (key != "par" && key != "align") fail(where, "unknown key \"" + key + "\"");
        const json& runs = j["par"];
        if (!runs.is_array()) fail(where, "\"par\" must be a list of runs");
        Paragraph p;
        // Without "align" the paragraph keeps Align::Left.
        if (j.contains("align")) {
            std::string a = string(j, "align", where);
            if (a == "left") p.align = Align::Left;
            else if (a == "center") p.align = Align::Center;
            else if (a == "right") p.align = Align::Right;
            else fail(where, "\"align\" must be \"left\", \"center\" or \"right\"");
        }
        // Positions in messages count from 1.
        for (size_t i = 0; i < runs.size(); ++i)
            p.runs.push_back(runFromJson(runs[i], where + " run " + std::to_string(i + 1)));
        return Block{std::move(p)};
    }
    if (j.contains("table")) {
        if (j.size() != 1) fail(where, "a table block takes only \"table\"");
        // Cells are read at depth + 1, so 32 levels of nested tables are accepted and a 33rd is
        // rejected, which bounds the recursion.
        if (depth >= 32) fail(where, "tables are nested too deeply");
        const json& rows = j["table"];
        if (!rows.is_array()) fail(where, "\"table\" must be a list of rows");
        Table t;
        for (size_t r = 0; r < rows.size(); ++r) {
            std::string rowWhere = where + " row " + std::to_string(r + 1);
            // An empty row is rejected, but an empty table or an empty cell (a list of no blocks)
            // is accepted.
            if (!rows[r].is_array() || rows[r].empty())
                fail(rowWhere, "a row must be a non-empty list of cells");
            Row row;
            for (size_t c = 0; c < rows[r].size(); ++c)
                row.push_back(blocksFromJson(rows[r][c], rowWhere + " cell " + std::to_string(c + 1),
                                             depth + 1));
            t.rows.push_back(std::move(row));
        }
        return Block{std::move(t)};
    }
    if (j.contains("hr")) {
        if (j.size() != 1 || j["hr"] != true) fail(where, "a rule is {\"hr\": true}");
        return Block{HorizontalRule{}};
    }
    // fail never returns, so no return statement is needed after it.
    fail(where, "a block needs \"par\", \"table\" or \"hr\"");
}

std::vector<Block> blocksFromJson(const json& j, const std::string& where, int depth) {
    if (!j.is_array()) fail(where, "must be a list of blocks");
    std::vector<Block> out;
    out.reserve(j.size());
    for (size_t i = 0; i < j.size(); ++i)
        out.push_back(blockFromJson(j[i], where + " block " + std::to_string(i + 1), depth));
    return out;
}

void styleToJson(json& j, const TextStyle& s) {
    if (s.bold) j["bold"] = true;
    if (s.italic) j["italic"] = true;
    if (s.underline) j["underline"] = true;
    if (s.strike) j["strike"] = true;
    if (s.color) {
        char buf[8];
        // The mask keeps the value to six hex digits, so '#', the digits and the NUL fit the
        // 8-byte buffer.
        std::snprintf(buf, sizeof buf, "#%06X", unsigned(*s.color & 0xFFFFFF));
        j["color"] = buf;
    }
    // 10 is TextStyle's default size, so it is left out and restored on reading.
    if (s.size != 10) j["size"] = s.size;
    if (!s.face.empty()) j["face"] = s.face;
}

json runToJson(const Run& r) {
    json j = json::object();
    switch (r.kind) {
        case Run::Kind::Text: j["text"] = r.text; break;
        case Run::Kind::LineBreak: j["br"] = true; break;
        case Run::Kind::Link:
            j["link"] = r.target;
            // The reader fills in a missing text with the URL, so omitting it loses nothing.
            if (r.text != r.target) j["text"] = r.text;
            break;
        case Run::Kind::Attachment: j["attachment"] = r.text; break;
    }
    styleToJson(j, r.style);
    return j;
}

json blocksToJson(const std::vector<Block>& blocks) {
    json out = json::array();
    for (const Block& b : blocks) {
        if (const auto* p = std::get_if<Paragraph>(&b.content)) {
            json runs = json::array();
            for (const Run& r : p->runs) runs.push_back(runToJson(r));
            json j = {{"par", std::move(runs)}};
            if (p->align == Align::Center) j["align"] = "center";
            if (p->align == Align::Right) j["align"] = "right";
            out.push_back(std::move(j));
        } else if (const auto* t = std::get_if<Table>(&b.content)) {
            json rows = json::array();
            for (const Row& row : t->rows) {
                json cells = json::array();
                for (const Cell& cell : row) cells.push_back(blocksToJson(cell));
                rows.push_back(std::move(cells));
            }
            out.push_back({{"table", std::move(rows)}});
        } else {
            out.push_back({{"hr", true}});
        }
    }
    return out;
}

}  // namespace

// Starts with an empty path at depth 0. Bad input throws std::invalid_argument, and an
// unconvertible face throws std::runtime_error.
RichText richTextFromJson(const json& blocks) {
    RichText text;
    text.blocks = blocksFromJson(blocks, "", 0);
    return text;
}

json richTextToJson(const RichText& text) { return blocksToJson(text.blocks); }

}  // namespace cd
