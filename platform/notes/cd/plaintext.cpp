// The text of rich text as LNRichText::GetText gives it.
#include "platform/notes/cd/richtext.h"

namespace cd {

namespace {

void appendBlocks(std::string& out, const std::vector<Block>& blocks);

void appendParagraph(std::string& out, const Paragraph& p) {
    for (const Run& r : p.runs) {
        if (r.kind == Run::Kind::LineBreak) {
            out += "\r\n";
        } else {
            out += r.text;
        }
    }
}

// Every cell goes on a line of its own; a cell with several paragraphs takes several lines.
void appendTable(std::string& out, const Table& t, bool& first) {
    for (const Row& row : t.rows) {
        for (const Cell& cell : row) {
            if (!first) out += "\r\n";
            first = false;
            appendBlocks(out, cell);
        }
    }
}

void appendBlocks(std::string& out, const std::vector<Block>& blocks) {
    bool first = true;
    for (const Block& b : blocks) {
        if (const auto* t = std::get_if<Table>(&b.content)) {
            appendTable(out, *t, first);
            continue;
        }
        if (!first) out += "\r\n";
        first = false;
        if (const auto* p = std::get_if<Paragraph>(&b.content)) appendParagraph(out, *p);
    }
}

}  // namespace

std::string plainText(const RichText& text) {
    std::string out;
    appendBlocks(out, text.blocks);
    return out;
}

}  // namespace cd
