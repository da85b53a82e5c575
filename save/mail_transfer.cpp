#include "save/mail_transfer.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "notes/fields.h"
#include "notes/names.h"
#include "platform/base/tempdir.h"
#include "platform/base/text.h"
#include "platform/outlook/item_properties.h"
#include "platform/outlook/ole_date.h"
#include "save/item_creators.h"
#include "save/item_dispids.h"
#include "save/mail_sender.h"
#include "save/mime_mail.h"

namespace save {

using outlook::DispatchPtr;
using outlook::Variant;

namespace {

// UTF-8 text in `charset`, or nothing when a character has no place in it.
std::optional<std::string> convertTo(const std::string& charset, std::string_view utf8) {
    iconv_t cd = iconv_open(charset.c_str(), "UTF-8");
    if (cd == iconv_t(-1)) return std::nullopt;
    std::string out;
    std::string in(utf8);
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char buffer[256];
    bool ok = true;
    while (ok) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t r = iconv(cd, inLeft ? &inPtr : nullptr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, size_t(outPtr - buffer));
        if (r != size_t(-1)) {
            if (inLeft == 0) break;
        } else if (errno != E2BIG) {
            ok = false;
        }
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    return out;
}

std::string localeCharset() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && *codeset ? codeset : "ANSI_X3.4-1968";
}

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

std::string base64(std::string_view bytes) {
    static const char* digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                     uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += digits[(v >> s) & 63];
    }
    if (i < bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// RFC 2047 encoded words, B encoding of UTF-8. A word holds at most 45 bytes of text (60 base64
// digits, 75 characters in all, RFC 2047 section 2) and never splits a character; words are
// folded onto lines of their own (RFC 2047 section 5: the white space between them is dropped).
std::string encodedWords(std::string_view utf8) {
    std::string out;
    size_t pos = 0;
    while (pos < utf8.size()) {
        size_t end = pos;
        while (end < utf8.size()) {
            size_t next = end;
            base::nextCodePoint(utf8, next);
            if (next - pos > 45) break;
            end = next;
        }
        if (end == pos) base::nextCodePoint(utf8, end);
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + base64(utf8.substr(pos, end - pos)) + "?=";
        pos = end;
    }
    return out;
}

// Text that is not a phrase (the date, the address): in the charset when it fits, else as it
// is, UTF-8, which the import reads as well.
std::string plainHeaderText(const std::string& charset, std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    return convertTo(charset, utf8).value_or(std::string(utf8));
}

// A display name: as it is when plain ASCII, else in the charset when the charset is UTF-8 or
// holds it, else as encoded words.
std::string phraseText(const std::string& charset, std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    if (std::optional<std::string> converted = convertTo(charset, utf8)) return *converted;
    return encodedWords(utf8);
}

bool localNow(outlook::CivilTime& civil) {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&t, &local)) return false;
    civil = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             local.tm_hour,        local.tm_min,     local.tm_sec};
    return true;
}

}  // namespace

std::string emlTransferPath() { return base::privateTempPath("aasseedd.eml"); }

std::string emlContent(std::string_view dateText, std::string_view senderName,
                       std::string_view senderAddress, const std::string& charset) {
    const std::string cs = charset.empty() ? localeCharset() : charset;
    std::string eml = "Delivery-date:" + plainHeaderText(cs, dateText) + "\r\nFrom: ";
    bool bracketed = senderName.find('<') != std::string_view::npos &&
                     senderName.find('>') != std::string_view::npos;
    if (bracketed) {
        // "Ann Lée <ann@x>": only the phrase before the address may become encoded words, and
        // those hold its text alone: the blanks before "<" and the quotes of a quoted string
        // inside them would come back as part of the name.
        size_t open = senderName.rfind('<');
        std::string_view phrase = senderName.substr(0, open);
        size_t kept = phrase.find_last_not_of(" \t") + 1;
        std::string_view text = phrase.substr(0, kept);
        std::string written;
        if (isAscii(text))
            written = std::string(text);
        else if (std::optional<std::string> converted = convertTo(cs, text))
            written = *converted;
        else
            written = encodedWords(unquotedPhrase(text));
        eml += written + std::string(phrase.substr(kept)) +
               plainHeaderText(cs, senderName.substr(open));
    } else {
        eml += phraseText(cs, senderName) + "<" + plainHeaderText(cs, senderAddress) + ">";
    }
    return eml;
}

double toOleDate(const LNDatetime& date) {
    // The parts as the date's text shows them; a null date's parts fail, and the current time
    // is taken.
    int parts[6] = {0, 0, 0, 0, 0, 0};
    auto part = [&date](int i) -> LNINT {
        switch (i) {
            case 0: return date.GetMonth();
            case 1: return date.GetDay();
            case 2: return date.GetYear();
            case 3: return date.GetHour();
            case 4: return date.GetMinute();
            default: return date.GetSecond();
        }
    };
    for (int i = 0; i < 6; ++i) {
        LNINT value = -1;
        try {
            value = part(i);
        } catch (LNSTATUS) {
        }
        if (value < 0) break;
        parts[i] = int(value);
    }
    outlook::CivilTime civil{parts[2], parts[0], parts[1], parts[3], parts[4], parts[5]};
    std::optional<double> ole = outlook::oleDateFromCivil(civil);
    // The current time in local parts, as every other date here: the current UTC time taken
    // as local would be off by the zone's offset.
    if (!ole && localNow(civil)) ole = outlook::oleDateFromCivil(civil);
    return ole.value_or(0.0);
}

std::string uniqueTempPath(std::string_view name) {
    std::string safe = base::safeFileName(name);
    std::string path = base::privateTempPath(safe);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) return path;
    size_t dot = safe.rfind('.');
    if (dot == 0 || dot == std::string::npos) dot = safe.size();
    for (int n = 1;; ++n) {
        std::string candidate = base::safeFileName(safe.substr(0, dot) + " (" +
                                                   std::to_string(n) + ")" + safe.substr(dot));
        path = base::privateTempPath(candidate);
        if (!std::filesystem::exists(path, ec) && !ec) return path;
    }
}

// A stop request does not end the loop: the item in flight is read whole, and the road stops
// before the next one. The loop once ended at a stop, and the item was saved, and counted as
// written, with part of its attachments.
std::vector<PlanAttachment> readAttachments(LNDocument document) {
    std::vector<PlanAttachment> out;
    LNAttachmentArray list;
    try {
        if (document.GetAttachments(&list) != LNNOERROR) return out;
    } catch (LNSTATUS) {
        return out;
    }
    for (LNINT i = 0; i < list.GetCount(); ++i) {
        try {
            LNAttachment attachment = list[i];
            if (attachment.IsNull()) continue;
            PlanAttachment a;
            a.name = notes::toWide(attachment.GetAttachmentName());
            // The file name a detach into the temporary folder gave a nameless attachment.
            if (a.name.empty()) a.name = base::safeFileName(a.name);
            if (attachment.GetContents(&a.bytes) != LNNOERROR) continue;
            a.position = int32_t(i + 1);
            out.push_back(std::move(a));
        } catch (LNSTATUS) {
        }
    }
    return out;
}

ItemPlan composeMail(LNDocument document, int rtfAvailable, const std::string& rtfText,
                     const std::string& plainText) {
    using notes::orgName;
    using notes::readText;
    std::string subject = readText("Subject", document);
    std::string from = readText("From", document);
    std::string senderName = notes::commonName(from);
    std::string senderAddress = notes::addressForm(from);
    // The EML keeps the Notes forms; the sender properties take the mailbox apart, so that a
    // reply goes to the bare address.
    MailSender sender = mailSender(from);
    // Notes mail keeps the typed names as "EnterSendTo", "BlindCopyTo" and "EnterBlindCopyTo";
    // the misspelt names some mail templates were once read by come after them.
    auto firstOf = [&](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            std::string text = readText(name, document);
            if (!text.empty()) return orgName(text);
        }
        return std::string();
    };
    std::string to = firstOf({"SendTo", "EnterSendTo", "EnterSentTo"});
    std::string bcc = firstOf({"BlindCopyTo", "EnterBlindCopyTo", "BliendCopyTo",
                               "EnterBliendCopyTo"});
    std::string cc = firstOf({"CopyTo", "EnterCopyTo"});
    std::string dateText = notes::sentDateText(document);

    // A mail kept as MIME brings its bodies, attachments and inline images in its own MIME.
    const std::optional<std::string> mime = mimeBodyEntity(document);
    // The transfer is handed over in memory: a file written, read back and deleted for every
    // mail cost more than the rest of the item's work in system calls.
    std::string eml = emlContent(dateText, senderName, senderAddress);
    if (mime) appendMimeTransferText(eml, *mime);

    ItemPlan plan;
    plan.messageClass = "IPM.Post";
    plan.steps.reserve(20);
    plan.steps.emplace_back(ImportStep{std::move(eml), nullptr});
    plan.steps.emplace_back(AttachStep{mime ? std::vector<PlanAttachment>()
                                            : readAttachments(document)});

    plan.put(dispid::kSubject, Variant::bstr(subject));
    plan.put(dispid::kTo, Variant::bstr(to));
    plan.put(dispid::kBcc, Variant::bstr(bcc));
    plan.put(dispid::kCc, Variant::bstr(cc));

    // A mail kept as MIME: the import sets the bodies.
    if (!mime) plan.steps.emplace_back(bodyStep(rtfAvailable, rtfText, plainText));

    // One rule for the sender and the recipient rows: "SMTP" for local@domain, "NOTES" for a
    // Notes name. The original gave "SMTP" to every sender, so that replies to a Notes sender
    // went to an invalid SMTP address.
    const char* senderType = outlook::isInternetAddress(sender.address) ? "SMTP" : "NOTES";
    plan.put(dispid::kSenderAddressType, Variant::bstr(senderType));
    plan.put(dispid::kSenderAddress, Variant::bstr(sender.address));
    plan.put(dispid::kSenderName, Variant::bstr(sender.name));
    plan.put(dispid::kRepresentingAddress, Variant::bstr(sender.address));
    plan.put(dispid::kRepresentingName, Variant::bstr(sender.name));
    plan.put(dispid::kRepresentingAddressType, Variant::bstr(senderType));

    // A mail without "PostedDate" is a draft: it stays unsent, with no sent or delivery time.
    // The original marked drafts sent, and took the sent time as the received time whatever
    // "DeliveredDate" said.
    if (!dateText.empty()) {
        LNDatetime sent;
        try {
            LNMailMessage(document).GetDateSent(&sent);
        } catch (LNSTATUS) {
        }
        // The sent date converted once: a date that does not read falls back to the current
        // time, and two readings of the clock could differ by a second.
        const double sentOle = toOleDate(sent);
        plan.put(dispid::kSentTime, Variant::date(sentOle));
        const bool delivered = !notes::readDateText("DeliveredDate", document).empty();
        plan.put(dispid::kReceivedTime,
                 Variant::date(delivered ? toOleDate(notes::readDate("DeliveredDate", document))
                                         : sentOle));
        plan.put(dispid::kSent, Variant::boolean(true));
    }
    if (std::optional<PutStep> importance = importanceStep(document))
        plan.steps.emplace_back(std::move(*importance));
    return plan;
}

void transferMail(notes::NotesReader&, const DispatchPtr& items, LNDocument document,
                  int rtfAvailable, const std::string& rtfText, const std::string& plainText) {
    applyPlan(items, composeMail(document, rtfAvailable, rtfText, plainText));
}

}  // namespace save
