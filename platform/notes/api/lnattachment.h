#pragma once
// File attachments of a note: its "$FILE" items with the objects they name.
#include <memory>
#include <string>
#include <vector>

#include "platform/notes/api/itemvalue.h"
#include "platform/notes/api/lnstatus.h"
#include "platform/notes/api/lnstring.h"

namespace nsf {
class NsfReader;
}

class LNAttachment {
public:
    LNAttachment() = default;
    LNString GetAttachmentName() const { return LNString(file_.lmbcsName); }
    // Size in bytes of the attached file.
    LNINT GetFileSize() const { return LNINT(file_.fileSize); }
    // Writes the file's bytes to `path` (wide text, converted from LMBCS), replacing a file
    // there. A failed write leaves no partial file behind.
    LNSTATUS Detach(const LNString& path) const;
    // The file's bytes, read into memory without a detach; `bytes` is left empty on a failure.
    LNSTATUS GetContents(std::string* bytes) const;
    LNBOOL IsNull() const { return !reader_; }

private:
    friend class LNNote;
    std::shared_ptr<nsf::NsfReader> reader_;
    nsf::FileObject file_;
};

class LNAttachmentArray {
public:
    LNINT GetCount() const { return LNINT(items_.size()); }
    // An index out of range gives a null attachment (thrown as LNERR_INDEX_OUT_OF_RANGE in
    // throw-all-errors mode).
    LNAttachment operator[](LNINT index) const;

private:
    friend class LNNote;
    std::vector<LNAttachment> items_;
};
