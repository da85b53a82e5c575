#pragma once
// RFC 822 / MIME import (RFC 5322, RFC 2045-2049, RFC 2047, RFC 2231), as Outlook's
// Import(path, 1024) reads an EML file: into a neutral structure that the message object then
// maps onto MAPI properties, with the message class "IPM.Note" as MIME-to-MAPI conversion sets
// it. Parsing is GMime's, in its lenient modes: malformed input gives what can be read, never a
// crash, and every text is valid UTF-8.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/bytes.h"
#include "platform/outlook/dispatch.h"

namespace outlook {

// The file cannot be read at all (missing, a folder, an I/O error).
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MailAddress {
    std::string name;     // display name, decoded; may be empty
    std::string address;  // as written between the angle brackets (not necessarily SMTP)
    bool operator==(const MailAddress&) const = default;
};

struct ImportedAttachment {
    std::string fileName;     // RFC 2231 / 2047 decoded; empty when the part names none
    std::string contentType;  // "image/png"
    std::string contentId;    // without the angle brackets
    bool isInline = false;    // shown in the body: disposition inline, or a part of a
                              // multipart/related that the HTML refers to by Content-ID
    bool isMessage = false;   // message/rfc822: `data` holds the embedded message as written
    base::Bytes data;         // transfer encoding removed
};

struct ImportedMessage {
    std::string messageClass = "IPM.Note";
    MailAddress from;
    std::vector<MailAddress> to, cc, bcc, replyTo;
    std::string subject;
    std::optional<int64_t> date;  // Date:, as UTC Unix seconds
    // "Delivery-date:" as written, and as UTC when it is an RFC 5322 date. The mail transfer
    // writes a Notes date text there ("03/15/2008 10:04:05 AM"), whose day and month order and
    // zone depend on the Notes client's settings; such a text is kept but not read as a date
    // (the transfer sets the sent and received times itself).
    std::string deliveryDateText;
    std::optional<int64_t> deliveryDate;
    std::string messageId;  // without the angle brackets
    std::string inReplyTo;
    std::string textBody, textCharset;  // UTF-8, and the charset the part declared
    std::string htmlBody, htmlCharset;
    std::vector<ImportedAttachment> attachments;
    std::string headers;                // the top-level header block, unfolded as GMime keeps it
    std::vector<std::string> problems;  // what was read only in part, for a log or a test
};

ImportedMessage importMessage(std::string_view rfc822);
// The two steps of importMessage. The mail transfer's own file (a "Delivery-date:" line and a
// "From: name<address>" line in plain ASCII with a plain display name) is read directly, with
// the result GMime gives for it; anything else is nothing there and goes through GMime.
std::optional<ImportedMessage> readTransferHeaders(std::string_view rfc822);
ImportedMessage parseMimeMessage(std::string_view rfc822);
// The same with GMime reading every line of the text. parseMimeMessage gives GMime long runs of
// base64 lines as short stand-ins (such a line cannot be a boundary) and takes the parts' bytes
// from the text; where a stand-in turns out not to be exactly one base64 part's content, it
// parses the whole text instead. The result is the same; this one is for comparisons.
ImportedMessage parseMimeMessageWhole(std::string_view rfc822);
// An RFC 822 message parsed ahead of the item it goes to, on whatever thread made it, for
// RDOMail.ImportParsed: the text and what importMessage read from it. It has no members of
// its own; an item takes it as it would take the text.
class ParsedMessage : public DispatchObject {
public:
    explicit ParsedMessage(std::string rfc822)
        : DispatchObject("ParsedMessage"), text_(std::move(rfc822)), message_(importMessage(text_)) {}
    const std::string& text() const { return text_; }
    const ImportedMessage& message() const { return message_; }

private:
    std::string text_;
    ImportedMessage message_;
};

// Both throw ImportError when the file cannot be read.
std::string readMessageFile(const std::string& path);
ImportedMessage importMessageFile(const std::string& path);

}  // namespace outlook
