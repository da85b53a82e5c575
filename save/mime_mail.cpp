/*
 * Reads a document's MIME "Body" and splices it into the transfer text. mimeBodyEntity reads the
 * entity only after hasMimeBody confirms the item type. appendMimeTransferText keeps only the MIME
 * headers of that entity. Any LNSTATUS thrown becomes false or nothing, which sends the mail the
 * ordinary way.
 */
#include "save/mime_mail.h"

#include "platform/base/text.h"

namespace save {

bool hasMimeBody(const LNDocument& document) {
    try {
        LNITEMTYPE type = 0;
        return document.GetItemType("Body", &type) == LNNOERROR && type == LNITEMTYPE_MIME_PART;
    } catch (LNSTATUS) {
        return false;
    }
}

std::optional<std::string> mimeBodyEntity(const LNDocument& document) {
    try {
        if (!hasMimeBody(document)) return std::nullopt;
        std::string entity;
        if (document.GetMIMEText("Body", &entity) != LNNOERROR) return std::nullopt;
        return entity;
    } catch (LNSTATUS) {
        return std::nullopt;
    }
}

void appendMimeTransferText(std::string& out, std::string_view entity) {
    out.reserve(out.size() + entity.size() + 4);
    out += "\r\n";
    size_t pos = 0;
    bool keep = false;
    while (pos < entity.size()) {
        size_t end = entity.find("\r\n", pos);
        end = end == std::string_view::npos ? entity.size() : end + 2;
        std::string_view line = entity.substr(pos, end - pos);
        pos = end;
        if (line == "\r\n") break;  // the empty line that ends the headers
        // A line starting with a space or tab continues the previous header, so it keeps that
        // header's decision; a folded Content-Type parameter line stays with its header.
        if (line[0] != ' ' && line[0] != '\t')
            keep = base::startsWithNoCase(line, "content-") ||
                   base::startsWithNoCase(line, "mime-version:");
        if (keep) out += line;
    }
    out += "\r\n";
    out += entity.substr(pos);
}

}  // namespace save
