/*
 * Converts text between UTF-8 and LMBCS for composite records through the nsf codec. Encoding
 * throws std::runtime_error on text with no LMBCS form and leaves `out` untouched then. Decoding
 * never throws.
 */
#include "platform/notes/cd/lmbcs.h"

#include <stdexcept>

#include "platform/notes/lmbcs/lmbcs.h"

namespace cd::detail {

void appendLmbcs(base::Bytes& out, std::string_view utf8) {
    std::optional<std::string> lmbcs = nsf::utf8ToLmbcs(utf8);
    if (!lmbcs) throw std::runtime_error("text cannot be converted to LMBCS");
    out.insert(out.end(), lmbcs->begin(), lmbcs->end());
}

std::string fromLmbcs(base::ByteView lmbcs) {
    std::string_view bytes(reinterpret_cast<const char*>(lmbcs.data()), lmbcs.size());
    std::optional<std::string> text = nsf::lmbcsToUtf8(bytes);
    return text ? *text : nsf::lmbcsRawText(bytes);
}

}  // namespace cd::detail
