#pragma once
// Mail kept as MIME ("$NoteHasNativeMIME"; its "Body" a chain of MIME part items, see
// platform/notes/api/mimepart.h) travels as MIME: the EML transfer file takes the mail's own
// MIME entity after its header lines, and the import gives the message its plain and HTML
// bodies, attachments and inline images (with their content IDs) from it. Addresses, subject
// and dates still come from the document's items, as for every other mail.
#include <optional>
#include <string>
#include <string_view>

#include "platform/notes/api/lncppapi.h"

namespace save {

// Whether the document's "Body" is kept as MIME.
bool hasMimeBody(const LNDocument& document);

// The MIME entity of the document's "Body" when it is kept as MIME, else nothing (a rich-text
// or text body, or MIME parts that cannot be read: such a mail goes the ordinary way).
std::optional<std::string> mimeBodyEntity(const LNDocument& document);

// Appends to `out` (the transfer file's header lines) what follows the From line for such a
// mail: a line break, the entity's MIME-Version and Content-* header lines (others, such as a
// Subject or From of its own, would stand beside the document's and are left out) and its
// body. The entity, often the size of its attachments, is copied once.
void appendMimeTransferText(std::string& out, std::string_view entity);

}  // namespace save
