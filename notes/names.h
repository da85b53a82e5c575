#pragma once
// Name functions on wide (UTF-8) text. A Notes canonical name looks like
// "CN=Ann Lee/OU=Sales/O=Acme"; these three functions only act on a text that begins with
// "CN=" and contains "/O=" somewhere.
#include <string>
#include <string_view>

namespace notes {

// Every tab, U+0081, carriage return and line feed becomes a space, so that a value shows as
// one line.
std::string cleanText(std::string_view text);

// "CN=Ann Lee/O=Acme" -> "Ann Lee": the part between the leading "CN=" and the first "/O=".
std::string commonName(std::string_view text);

// "CN=Ann Lee/O=Acme" -> "Ann Lee/Acme": every "CN=" removed, every "/O=" replaced by "/".
std::string orgName(std::string_view text);

// The address of a name: the orgName form of a canonical name; else the part from the first
// "<" to the first ">" when that comes later ("Ann <ann@x.org>" -> "<ann@x.org>"); with a ">"
// but no "<" at all, the part before the ">"; otherwise the text unchanged.
std::string addressForm(std::string_view text);

}  // namespace notes
