#pragma once
// Rich text as the program sees it: the document model that composite (CD) records encode.
// nsfgen builds it from JSON, the CD codec writes and reads it, and the RTF exporters render it.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/bytes.h"

namespace cd {

struct TextStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    std::optional<uint32_t> color;  // 0xRRGGBB; none = the default (black)
    int size = 10;                  // points
    std::string face;               // "" = the default face
    bool operator==(const TextStyle&) const = default;
};

struct Run {
    enum class Kind { Text, LineBreak, Link, Attachment };
    Kind kind = Kind::Text;
    std::string text;    // Text and Link: the words shown; Attachment: the file name
    std::string target;  // Link: the URL
    TextStyle style;
    bool operator==(const Run&) const = default;
};

enum class Align { Left, Center, Right };

struct Block;
using Cell = std::vector<Block>;
using Row = std::vector<Cell>;

struct Paragraph {
    Align align = Align::Left;
    std::vector<Run> runs;
    bool operator==(const Paragraph&) const = default;
};
struct Table {
    std::vector<Row> rows;
    bool operator==(const Table&) const;
};
struct HorizontalRule {
    bool operator==(const HorizontalRule&) const = default;
};

struct Block {
    std::variant<Paragraph, Table, HorizontalRule> content;
    bool operator==(const Block&) const = default;
};
inline bool Table::operator==(const Table& o) const { return rows == o.rows; }

struct RichText {
    std::vector<Block> blocks;
    bool operator==(const RichText&) const = default;
};

// The CD records of a rich-text item. Notes splits a long body into several items of the same
// name, each under 64 KB and each starting at a paragraph; the face names live in the note's
// "$Fonts" item (a CDFONTTABLE).
struct EncodedRichText {
    std::vector<base::Bytes> segments;
    base::Bytes fontTable;  // empty when only the standard faces are used
};

EncodedRichText encode(const RichText& text);

struct DecodedRichText {
    RichText text;
    bool damaged = false;  // a record could not be framed; decoding stopped there
};

// Reads CD records. Records it does not know are skipped; a record whose length runs past its
// segment, or is shorter than its header or its structure's fixed part, stops decoding with
// `damaged` set and keeps what came before. Never reads outside the given bytes.
DecodedRichText decode(const std::vector<base::ByteView>& segments, base::ByteView fontTable);

// The text of the rich text as Notes gives it: paragraphs and line breaks as "\r\n", table
// cells on lines of their own, attachment hotspots as their file names, a rule as an empty
// line. Rich-text cursor positions count the characters (code points) of this text.
std::string plainText(const RichText& text);

}  // namespace cd
