/*
 * Breaks are only counted, and written just before the next visible text, so trailing breaks never
 * reach the output.
 */
#include "platform/rtf/plain_text.h"

namespace rtf {

void PlainTextSink::text(std::string_view utf8, const CharFormat& format) {
    if (format.hidden || utf8.empty()) return;
    for (; pendingBreaks_ > 0; --pendingBreaks_) out_ += "\r\n";
    out_ += utf8;
}

std::string plainText(std::string_view rtf) {
    PlainTextSink sink;
    read(rtf, sink);
    return sink.take();
}

}  // namespace rtf
