#include "platform/notes/export/rtf_writer.h"

#include <charconv>

#include "platform/base/text.h"

namespace notesexport {

void RtfWriter::unicode(unsigned unit) {
    // \uN takes a signed 16-bit value.
    char buf[16] = {'\\', 'u'};
    auto r = std::to_chars(buf + 2, buf + sizeof buf, unit > 0x7FFF ? long(unit) - 0x10000 : long(unit));
    *r.ptr++ = '?';
    out_.append(buf, r.ptr);
}

void RtfWriter::text(std::string_view s) {
    if (s.empty()) return;
    // Puts the space that ends a control word written just before, so the word and the text do not
    // run together.
    delimit();
    size_t pos = 0;
    while (pos < s.size()) {
        // Runs of plain ASCII go out in one piece.
        size_t plain = pos;
        while (plain < s.size()) {
            unsigned char c = s[plain];
            if (c < 0x20 || c >= 0x7F || c == '\\' || c == '{' || c == '}') break;
            ++plain;
        }
        out_.append(s.data() + pos, plain - pos);
        pos = plain;
        if (pos >= s.size()) break;
        unsigned char c = s[pos];
        if (c == '\\' || c == '{' || c == '}') {
            out_ += '\\';
            out_ += char(c);
            ++pos;
        } else if (c == '\t') {
            out_ += "\\tab ";
            ++pos;
        } else if (c == '\r' || c == '\n') {
            // "\r\n", "\r" and "\n" are one line break each.
            ++pos;
            if (c == '\r' && pos < s.size() && s[pos] == '\n') ++pos;
            out_ += "\\line ";
        } else if (c < 0x20 || c == 0x7F) {
            ++pos;
        } else {
            char32_t cp = base::nextCodePoint(s, pos);
            if (cp > 0xFFFF) {
                cp -= 0x10000;
                // A surrogate pair: U+1F600 minus 0x10000 is 0xF600, which gives the units 0xD83D
                // and 0xDE00.
                unicode(0xD800 + (cp >> 10));
                unicode(0xDC00 + (cp & 0x3FF));
            } else {
                unicode(cp);
            }
        }
    }
}

}  // namespace notesexport
