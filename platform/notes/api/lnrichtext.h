#pragma once
// Rich text: the CD records of every item of one name (Notes splits long bodies into several
// "Body" items), decoded with the note's "$Fonts" by the CD codec. Text is read whole, from a
// cursor, or between two cursors in chunks of at most CHUNK_CHARACTERS characters; a read that
// stops before the end returns LNWARN_TOO_MUCH_TEXT (0xD000014F), which is never thrown.
#include <memory>
#include <string>

#include "platform/notes/api/lnitem.h"
#include "platform/notes/api/lnstatus.h"
#include "platform/notes/api/lnstring.h"
#include "platform/notes/cd/richtext.h"

namespace nsf {
struct RichTextState;
}

// A position in the plain text of one LNRichText, counted in characters.
class LNRTCursor {
public:
    LNRTCursor() = default;
    LNINT GetPosition() const { return LNINT(chars_); }
    LNBOOL IsNull() const { return !state_; }
    bool operator==(const LNRTCursor& o) const { return state_ == o.state_ && chars_ == o.chars_; }

private:
    friend class LNRichText;
    std::shared_ptr<const nsf::RichTextState> state_;
    size_t chars_ = 0;  // characters before the cursor
    size_t bytes_ = 0;  // UTF-8 bytes before the cursor
};

class LNRichText : public LNItem {
public:
    static constexpr size_t CHUNK_CHARACTERS = 60000;

    LNRichText() = default;

    // The whole plain text: paragraphs and line breaks as "\r\n".
    LNSTATUS GetText(LNString* text) const;
    LNSTATUS GetCursor(LNRTCursor* cursor) const;
    LNSTATUS GetEndCursor(LNRTCursor* cursor) const;
    // From the cursor on, at most one chunk.
    LNSTATUS GetText(const LNRTCursor& start, LNString* text) const;
    // From `start` up to `end`, at most one chunk; `start` moves past the text returned.
    LNSTATUS GetText(LNRTCursor* start, const LNRTCursor& end, LNString* text) const;
    // Bytes of the CD records of all the items.
    LNINT GetValueSize() const;
    // Exports the range through the exporter registered under `library` ("" the default one)
    // into the file at `path`. `format` must be "RTF". A library that is not registered gives
    // LNERR_EXPORTER_NOT_FOUND, a start after the end LNERR_EXPORT_BAD_RANGE, a file that cannot
    // be written LNERR_EXPORT_WRITE_FAILED; like every error, thrown in throw-all-errors mode.
    LNSTATUS Export(const LNString& path, const LNString& library, const LNRTCursor& start,
                    const LNRTCursor& end, const LNString& format) const;
    LNSTATUS Export(const LNString& path, const LNRTCursor& start, const LNRTCursor& end,
                    const LNString& format) const;
    // The same export handed back in memory: `output` gets the rendering's bytes, and no file
    // is written (but by an exporter that has no memory form). Errors as for Export.
    LNSTATUS ExportToMemory(std::string* output, const LNString& library, const LNRTCursor& start,
                            const LNRTCursor& end, const LNString& format) const;

    // The decoded document; `damaged` when a record could not be framed.
    const cd::RichText& GetRichText() const;
    LNBOOL IsDamaged() const;

private:
    friend class LNNote;
    LNSTATUS checkCursor(const LNRTCursor& c) const;
    template <class Find, class Run>
    LNSTATUS exportWith(const LNString& library, const LNRTCursor& start, const LNRTCursor& end,
                        const LNString& format, bool targetValid, Find find, Run run) const;
    std::shared_ptr<const nsf::RichTextState> state_;
};
