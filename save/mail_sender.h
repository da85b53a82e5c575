#pragma once
// The sender of a mail as the target message gets it. Notes keeps an Internet sender in "From"
// as an RFC 5322 mailbox, "Ann Lee <ann@example.org>"; the Notes name rules (notes/names.h)
// would give the whole text as the name and "<ann@example.org>" as the address, so that a
// reply would go to an address with brackets in it.
#include <string>
#include <string_view>

namespace save {

struct MailSender {
    std::string name, address;
    bool operator==(const MailSender&) const = default;
};

// The sender of a mail from its "From" text. A mailbox "phrase <address>" is taken apart: the
// address without its brackets and blanks, and as name the phrase with its quoted strings
// opened and its RFC 2047 encoded words decoded, or the address when there is no phrase. Any
// other text (a canonical Notes name "CN=.../O=...", a bare address, a list) keeps the Notes
// rules: the name is its commonName, the address its addressForm.
MailSender mailSender(std::string_view from);

// An RFC 5322 phrase with its quoted strings opened: the quotes dropped, "\x" read as "x".
std::string unquotedPhrase(std::string_view phrase);

}  // namespace save
