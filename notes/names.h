#pragma once
// Name functions on wide (UTF-8) text. A Notes canonical name looks like
// "CN=Ann Lee/OU=Sales/O=Acme/C=DE"; these functions only act on a value that begins with
// "CN=" and contains "/O=" somewhere. orgName and addressForm take a list joined by ";" (as
// readText joins a text list) and treat every value as a person of its own.
#include <string>
#include <string_view>

namespace notes {

// Every tab, U+0081, carriage return and line feed becomes a space, so that a value shows as
// one line.
std::string cleanText(std::string_view text);

// "CN=Ann Lee/OU=Sales/O=Acme" -> "Ann Lee": the CN component.
std::string commonName(std::string_view text);

// "CN=Ann Lee/OU=Sales/O=Acme" -> "Ann Lee/Sales/Acme": the abbreviated form, every
// component without its label; per value, values trimmed and joined by ";".
std::string orgName(std::string_view text);

// The address of each name of a list: the orgName form of a canonical name; else the part
// from the first "<" to the first ">" when that comes later ("Ann <ann@x.org>" ->
// "<ann@x.org>"); with a ">" but no "<" at all, the part before the ">"; otherwise the value
// unchanged. Values trimmed and joined by ";".
std::string addressForm(std::string_view text);

}  // namespace notes
