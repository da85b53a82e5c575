#include "preview/mime_body.h"

#include <gmime/gmime.h>

#include <mutex>

#include "platform/base/html_text.h"
#include "platform/base/text.h"

namespace preview {

namespace {

void initGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

bool isAttachment(GMimeObject* object) {
    GMimeContentDisposition* d = g_mime_object_get_content_disposition(object);
    if (d && g_mime_content_disposition_is_attachment(d)) return true;
    return GMIME_IS_PART(object) && g_mime_part_get_filename(GMIME_PART(object));
}

void collect(GMimeObject* object, MimeTexts& out, int depth) {
    if (!object || depth > 64) return;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            collect(g_mime_multipart_get_part(multipart, i), out, depth + 1);
        return;
    }
    if (!GMIME_IS_TEXT_PART(object) || isAttachment(object)) return;
    GMimeContentType* type = g_mime_object_get_content_type(object);
    std::string* slot = g_mime_content_type_is_type(type, "text", "plain")  ? &out.plain
                        : g_mime_content_type_is_type(type, "text", "html") ? &out.html
                                                                            : nullptr;
    if (!slot || !slot->empty()) return;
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
