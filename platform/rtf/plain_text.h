#pragma once
// The plain text of an RTF document, as the plain body beside an RTF body holds it.
#include <string>
#include <string_view>

#include "platform/rtf/reader.h"

namespace rtf {

// Collects visible text. Paragraph ends, line breaks, cell ends and row ends each become one
// "\r\n" (Outlook's line break in a plain body), so every table cell stands on a line of its own
// and a blank line follows each row. Breaks after the last text are dropped.
class PlainTextSink : public RtfSink {
public:
    void text(std::string_view utf8, const CharFormat& format) override;
    void paragraphEnd(const ParagraphFormat&) override { ++pendingBreaks_; }
    void lineBreak() override { ++pendingBreaks_; }
    void cellEnd() override { ++pendingBreaks_; }
    void rowEnd() override { ++pendingBreaks_; }

    std::string take() { return std::move(out_); }

private:
    std::string out_;
    size_t pendingBreaks_ = 0;
};

// The text of `rtf` in UTF-8 with "\r\n" line breaks and no break after the last paragraph.
// Never fails: what cannot be read is left out.
std::string plainText(std::string_view rtf);

}  // namespace rtf
