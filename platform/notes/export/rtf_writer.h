#pragma once
// Appends RTF 1.x to a string: control words, groups and escaped text.
#include <charconv>
#include <string>
#include <string_view>

namespace notesexport {

class RtfWriter {
public:
    explicit RtfWriter(std::string& out) : out_(out) {}

    // A control word such as "\\b" or "\\fs24". Control words written one after another need no
    // delimiter; text() puts the space that ends the last one.
    void word(std::string_view w) {
        out_ += w;
        open_ = true;
    }
    void word(std::string_view w, long n) {
        out_ += w;
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, n);
        out_.append(buf, r.ptr);
        open_ = true;
    }
    void begin() {
        out_ += '{';
        open_ = false;
    }
    void end() {
        out_ += '}';
        open_ = false;
    }
    // Ends a paragraph-like control word with a space and a line break, so that the file reads
    // well and a reader that drops line breaks still sees the word end.
    void newline() {
        out_ += " \r\n";
        open_ = false;
    }

    // Text with "\", "{" and "}" escaped, tabs and line feeds as \tab and \line, other control
    // characters dropped, and non-ASCII as \uN? (UTF-16, signed, with "?" for readers that cannot
    // show it; characters above U+FFFF as a surrogate pair).
    void text(std::string_view utf8);

    std::string& out() { return out_; }

private:
    void delimit() {
        if (open_) out_ += ' ';
        open_ = false;
    }
    void unicode(unsigned unit);

    std::string& out_;
    bool open_ = false;  // the last thing written is a control word that needs a delimiter
};

}  // namespace notesexport
