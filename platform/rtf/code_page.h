#pragma once
// Bytes of RTF text (literal or \'hh) in a Windows code page, to UTF-8.
#include <map>
#include <memory>
#include <string>
#include <string_view>

struct UConverter;

namespace rtf {

// Code page of the Symbol font's private encoding (\fcharset2).
constexpr int kSymbolCodePage = 42;

// The Windows code page of an RTF \fcharsetN, or 0 when it follows the document (\ansicpg).
int codePageOfCharset(int charset);

class CodePageDecoder {
public:
    CodePageDecoder();
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    // Appends `bytes` in `codePage` as UTF-8. Code page 1252 and UTF-8 are done here, other
    // code pages through ICU; one ICU does not know is read as 1252, so the result is always
    // valid UTF-8.
    void decode(std::string_view bytes, int codePage, std::string& out);

private:
    UConverter* converter(int codePage);

    struct Close {
        void operator()(UConverter* c) const;
    };
    std::map<int, std::unique_ptr<UConverter, Close>> converters_;
};

}  // namespace rtf
