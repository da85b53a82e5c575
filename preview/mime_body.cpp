#include "preview/mime_body.h"

#include <gmime/gmime.h>

#include <mutex>
#include <optional>

#include "platform/base/html_text.h"
#include "platform/base/mime_text.h"
#include "platform/base/text.h"

namespace preview {

namespace {

void initGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// The Content-Type as written, when it has no type and subtype ("text; charset=us-ascii"):
// RFC 2045 5.2 takes such a part as text/plain, where GMime reads application/octet-stream
// and drops the parameters.
const char* invalidContentType(GMimeObject* object) {
    const char* written = g_mime_object_get_header(object, "Content-Type");
    return written && !base::isValidMimeType(written) ? written : nullptr;
}

bool isAttachment(GMimeObject* object) {
    GMimeContentDisposition* d = g_mime_object_get_content_disposition(object);
    if (d && g_mime_content_disposition_is_attachment(d)) return true;
    if (const char* invalid = invalidContentType(object))
        if (!base::mimeParameter(invalid, "name").empty()) return true;
    return GMIME_IS_PART(object) && g_mime_part_get_filename(GMIME_PART(object));
}

void collect(GMimeObject* object, MimeTexts& out, int depth) {
    if (!object || depth > 64) return;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        int count = g_mime_multipart_get_count(multipart);
        // No part found (the boundary missing, or never met): the text as it stands, all of it
        // in GMime's prologue.
        const char* prologue = g_mime_multipart_get_prologue(multipart);
        if (count == 0 && prologue && out.plain.empty() &&
            std::string_view(prologue).find_first_not_of(" \t\r\n") != std::string_view::npos)
            out.plain = base::withCrLf(base::isValidUtf8(prologue) ? std::string(prologue)
                                                                   : base::cp1252ToUtf8(prologue));
        for (int i = 0; i < count; ++i)
            collect(g_mime_multipart_get_part(multipart, i), out, depth + 1);
        return;
    }
    if (!GMIME_IS_TEXT_PART(object) || isAttachment(object)) return;
    GMimeContentType* type = g_mime_object_get_content_type(object);
    const char* invalid = invalidContentType(object);
    std::string* slot = invalid || g_mime_content_type_is_type(type, "text", "plain") ? &out.plain
                        : g_mime_content_type_is_type(type, "text", "html")           ? &out.html
                                                                                      : nullptr;
    if (!slot || !slot->empty()) return;
    if (invalid) {
        std::string charset = base::mimeParameter(invalid, "charset");
        if (!charset.empty())
            g_mime_object_set_content_type_parameter(object, "charset", charset.c_str());
    }
    // GMime converts from the part's charset; bytes it cannot place come back as they were.
    if (char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(object))) {
        *slot = base::isValidUtf8(text) ? std::string(text) : base::cp1252ToUtf8(text);
        g_free(text);
    }
}

}  // namespace

MimeTexts mimeTexts(std::string_view entity) {
    initGMime();
    MimeTexts out;
    // A part without headers whose empty line is missing would lose its text.
    const std::optional<std::string> opened = base::withHeaderlessPartsOpened(entity);
    if (opened) entity = *opened;
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(entity.data(), entity.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeObject* top = g_mime_parser_construct_part(parser, nullptr);
    collect(top, out, 0);
    if (top) g_object_unref(top);
    g_object_unref(parser);
    g_object_unref(stream);
    return out;
}

std::string mimePlainText(std::string_view entity) {
    MimeTexts texts = mimeTexts(entity);
    return texts.plain.empty() && !texts.html.empty() ? base::htmlToText(texts.html) : texts.plain;
}

}  // namespace preview
