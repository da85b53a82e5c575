/*
 * Turns the rich-text items of a note into an LNRichText and serves its plain text and its
 * exports. LNNote::GetItem decodes every composite item of the name, with the note's font table,
 * into a shared RichTextState that also keeps the plain text as valid UTF-8. Cursors hold that
 * state together with a byte offset and a character count into the plain text. GetText hands out
 * at most CHUNK_CHARACTERS at a time as LMBCS, and Export passes the cursors' character counts to
 * an exporter looked up by library name.
 */
#include "platform/notes/api/lnrichtext.h"

#include <atomic>
#include <cstdint>

#include "platform/base/text.h"
#include "platform/notes/api/itemvalue.h"
#include "platform/notes/lmbcs/lmbcs.h"
#include "platform/notes/api/lnexport.h"
#include "platform/notes/api/lninternal.h"
#include "platform/notes/api/lnnote.h"

namespace nsf {

// Shared by every copy of an LNRichText and by its cursors. A cursor belongs to a text only when
// it points to this same state.
struct RichTextState {
    cd::RichText text;
    bool damaged = false;
    std::string plain;  // UTF-8
    LNINT valueSize = 0;

    // Counted on the first call for the end: most readers only ever take the text from the
    // start cursor, and counting walks the whole text. Two threads that count at once count
    // the same; a once flag would cost a futex call for every text (glibc wakes its waiters
    // whether there are any or not).
    size_t characters() const {
        size_t n = characters_.load(std::memory_order_acquire);
        if (n == kUncounted) {
            n = base::utf8Length(plain);
            characters_.store(n, std::memory_order_release);
        }
        return n;
    }

private:
    // SIZE_MAX marks the count as not yet taken; a count of UTF-8 characters, which is never more
    // than the bytes, cannot reach it.
    static constexpr size_t kUncounted = SIZE_MAX;
    mutable std::atomic<size_t> characters_{kUncounted};
};

}  // namespace nsf

using nsf::lnResult;

namespace {

const cd::RichText emptyText;

// Byte offset after `count` characters from `from`, and (when asked) how many characters that
// really was. `s` is valid UTF-8 (the plain text is sanitized when the item is read).
size_t advance(const std::string& s, size_t from, size_t count, size_t* taken = nullptr) {
    // Each character takes at least one byte, so when the bytes left do not exceed `count`, the
    // whole rest is taken without walking it. For example, 10 bytes left and a count of 100
    // returns s.size(), counting the characters only when asked.
    if (s.size() - from <= count) {  // no more characters than bytes left: all of them
        if (taken) *taken = base::utf8Length(std::string_view(s).substr(from));
        return s.size();
    }
    size_t pos = from, n = 0;
    while (pos < s.size() && n < count) {
        base::nextCodePoint(s, pos);
        ++n;
    }
    if (taken) *taken = n;
    return pos;
}

// A piece of the plain text, cut at character boundaries: valid UTF-8 already, so it needs
// no sanitizing on its way to LMBCS.
LNString lmbcsOf(const std::string& plain, size_t from, size_t to) {
    // A failed conversion gives an empty string, not a status.
    return LNString(nsf::utf8ToLmbcs(std::string_view(plain).substr(from, to - from))
                        .value_or(std::string()));
}

}  // namespace

const cd::RichText& LNRichText::GetRichText() const {
    return state_ ? state_->text : emptyText;
}
LNBOOL LNRichText::IsDamaged() const {
    return state_ && state_->damaged;
}
LNINT LNRichText::GetValueSize() const {
    return state_ ? state_->valueSize : 0;
}

LNSTATUS LNRichText::GetText(LNString* text) const {
    if (!state_) return lnResult(LNERR_NULL_OBJECT);
    if (!text) return lnResult(LNERR_INVALID_ARGUMENT);
    *text = nsf::toLNString(state_->plain);
    return LNNOERROR;
}

// The cursor shares the text's state, which checkCursor later compares against.
LNSTATUS LNRichText::GetCursor(LNRTCursor* cursor) const {
    if (!state_) return lnResult(LNERR_NULL_OBJECT);
    if (!cursor) return lnResult(LNERR_INVALID_ARGUMENT);
    *cursor = LNRTCursor();
    cursor->state_ = state_;
    return LNNOERROR;
}

// Asking for the end cursor is what makes the characters get counted, once per text.
LNSTATUS LNRichText::GetEndCursor(LNRTCursor* cursor) const {
    if (LNSTATUS s = GetCursor(cursor)) return s;
    cursor->chars_ = state_->characters();
    cursor->bytes_ = state_->plain.size();
    return LNNOERROR;
}

LNSTATUS LNRichText::checkCursor(const LNRTCursor& c) const {
    if (!state_) return LNERR_NULL_OBJECT;
    if (c.state_ != state_) return LNERR_INVALID_CURSOR;
    return LNNOERROR;
}

// Returns one chunk of up to CHUNK_CHARACTERS from the cursor without moving it.
// LNWARN_TOO_MUCH_TEXT says that text remains past the chunk.
LNSTATUS LNRichText::GetText(const LNRTCursor& start, LNString* text) const {
    if (LNSTATUS s = checkCursor(start)) return lnResult(s);
    if (!text) return lnResult(LNERR_INVALID_ARGUMENT);
    size_t end = advance(state_->plain, start.bytes_, CHUNK_CHARACTERS);
    *text = lmbcsOf(state_->plain, start.bytes_, end);
    return end < state_->plain.size() ? LNWARN_TOO_MUCH_TEXT : LNNOERROR;
}

// Moves `start` past the text returned, so repeated calls read [start, end) chunk by chunk. With
// two and a half chunks between the cursors, the first two calls return full chunks with
// LNWARN_TOO_MUCH_TEXT and the third returns the rest with LNNOERROR. A start at or past end
// yields empty text.
LNSTATUS LNRichText::GetText(LNRTCursor* start, const LNRTCursor& end, LNString* text) const {
    if (!start || !text) return lnResult(LNERR_INVALID_ARGUMENT);
    if (LNSTATUS s = checkCursor(*start)) return lnResult(s);
    if (LNSTATUS s = checkCursor(end)) return lnResult(s);
    if (start->chars_ >= end.chars_) {
        *text = LNString();
        return LNNOERROR;
    }
    size_t taken;
    size_t stop = advance(state_->plain, start->bytes_,
                          std::min(CHUNK_CHARACTERS, end.chars_ - start->chars_), &taken);
    *text = lmbcsOf(state_->plain, start->bytes_, stop);
    start->bytes_ = stop;
    // `taken` is fewer than the characters asked for only when the plain text ends first.
    start->chars_ += taken;
    return start->chars_ < end.chars_ ? LNWARN_TOO_MUCH_TEXT : LNNOERROR;
}

// The checks and the call both forms of Export share: `run` calls the exporter found.
template <class Find, class Run>
LNSTATUS LNRichText::exportWith(const LNString& library, const LNRTCursor& start,
                                const LNRTCursor& end, const LNString& format, bool targetValid,
                                Find find, Run run) const {
    if (LNSTATUS s = checkCursor(start)) return lnResult(s);
    if (LNSTATUS s = checkCursor(end)) return lnResult(s);
    std::string f = format.GetBytes();
    // Only the exact spellings "RTF" and "rtf" are accepted.
    if (f != "RTF" && f != "rtf") return lnResult(LNERR_INVALID_ARGUMENT);
    if (!targetValid) return lnResult(LNERR_INVALID_ARGUMENT);
    auto exporter = find(nsf::fromLNString(library));
    if (!exporter) return lnResult(LNERR_EXPORTER_NOT_FOUND);
    LNSTATUS status;
    // Any exception from the exporter becomes LNERR_EXPORT_FAILED, since exporters report their
    // errors as returned statuses.
    try {
        status = run(*exporter);
    } catch (...) {
        status = LNERR_EXPORT_FAILED;
    }
    return lnResult(status);
}

LNSTATUS LNRichText::Export(const LNString& path, const LNString& library, const LNRTCursor& start,
                            const LNRTCursor& end, const LNString& format) const {
    // An LMBCS path that does not convert, or is empty, fails the target check with
    // LNERR_INVALID_ARGUMENT before any exporter is looked up. The exporter receives the cursors'
    // character positions, not their byte offsets.
    auto target = nsf::lmbcsToUtf8(path.GetBytes());
    return exportWith(library, start, end, format, target && !target->empty(),
                      nsf::findRichTextExporter, [&](const nsf::RichTextExporter& exporter) {
                          return exporter(state_->text, start.chars_, end.chars_, *target);
                      });
}

LNSTATUS LNRichText::Export(const LNString& path, const LNRTCursor& start, const LNRTCursor& end,
                            const LNString& format) const {
    // The empty library name selects the default exporter.
    return Export(path, LNString(), start, end, format);
}

LNSTATUS LNRichText::ExportToMemory(std::string* output, const LNString& library,
                                    const LNRTCursor& start, const LNRTCursor& end,
                                    const LNString& format) const {
    return exportWith(library, start, end, format, output != nullptr,
                      nsf::findRichTextMemoryExporter,
                      [&](const nsf::RichTextMemoryExporter& exporter) {
                          return exporter(state_->text, start.chars_, end.chars_, *output);
                      });
}

// Every composite item of the name is decoded in stored order as one text, and valueSize sums
// their sizes. The first "$Fonts" item supplies the font table; a later one is taken only while
// the one held is empty.
LNSTATUS LNNote::GetItem(const LNString& name, LNRichText* richText) const {
    return nsf::guard([&]() -> LNSTATUS {
        size_t first;
        if (LNSTATUS s = findItem(name, &first)) return s;
        if (!richText) return LNERR_INVALID_ARGUMENT;
        if (state_->items[first].type != nsf::TYPE_COMPOSITE) return LNERR_ITEM_WRONG_TYPE;
        std::vector<std::shared_ptr<const base::Bytes>> segments;
        std::shared_ptr<const base::Bytes> fonts;
        auto state = std::make_shared<nsf::RichTextState>();
        for (size_t i = 0; i < state_->items.size(); ++i) {
            const nsf::ItemHeader& h = state_->items[i];
            if (h.type == nsf::TYPE_COMPOSITE && nsf::sameName(h.name, name.GetBytes())) {
                segments.push_back(nsf::itemValue(*state_, i));
                state->valueSize += LNINT(h.size);
            } else if ((!fonts || fonts->empty()) && nsf::sameName(h.name, "$Fonts")) {
                fonts = nsf::itemValue(*state_, i);
            }
        }
        std::vector<base::ByteView> views;
        views.reserve(segments.size());
        for (const auto& segment : segments) views.emplace_back(*segment);
        cd::DecodedRichText decoded =
            cd::decode(views, fonts ? base::ByteView(*fonts) : base::ByteView());
        state->text = std::move(decoded.text);
        // A damaged decode still yields an LNRichText holding whatever decoded. Callers see the
        // damage through IsDamaged, not through a status.
        state->damaged = decoded.damaged;
        state->plain = cd::plainText(state->text);
        // Sanitizing here is what lets advance and lmbcsOf assume valid UTF-8.
        if (!base::isValidUtf8(state->plain)) state->plain = base::sanitizeUtf8(state->plain);
        LNRichText out;
        out.name_ = name;
        out.type_ = nsf::TYPE_COMPOSITE;
        out.flags_ = state_->items[first].flags;
        out.state_ = std::move(state);
        *richText = std::move(out);
        return LNNOERROR;
    });
}
