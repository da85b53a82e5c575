/*
 * Reads Notes document items into plain strings and record types. Every read goes through orElse,
 * so a raised Notes status or a standard exception gives a default instead of ending the read: a
 * missing or mistyped item reads as "", a missing date as the current local time, and a document
 * without a marker item as mail. The record readers combine the text, date-text and attachment
 * readers field by field. The contact reader walks a table of item names indexed by the
 * ContactRecord slots, and a second table holds labels for the same indexes.
 */
#include "notes/fields.h"

#include <ctime>
#include <exception>
#include <optional>

#include "notes/names.h"
#include "notes/text.h"
#include "platform/notes/api/lnattachment.h"

namespace notes {

namespace {

// Runs a read; a raised Notes status (or a failure of the stand-in below it) gives `fallback`.
template <class T, class F>
T orElse(T fallback, F&& read) {
    try {
        return read();
    } catch (LNSTATUS) {
    } catch (const std::exception&) {
    }
    return fallback;
}

// Item names are printable ASCII, which LMBCS keeps byte for byte; anything else is converted.
bool isPrintableAscii(std::string_view name) {
    // char may be signed, so bytes of 0x80 and above can read negative and fail the first test;
    // either way only 0x20 to 0x7E pass.
    for (char c : name)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

LNString itemName(std::string_view name) {
    // Non-ASCII names go through toNotes, while plain ones are wrapped as they are, which saves a
    // conversion on each read.
    if (!isPrintableAscii(name)) return toNotes(name);
    return LNString(name);
}

}  // namespace

std::string readText(std::string_view name, LNDocument document) {
    return orElse(std::string(), [&] {
        // The item's values joined as GetItem and LNText::GetText join them; a missing item,
        // or one of another type, is empty.
        std::string joined;
        const bool plain = isPrintableAscii(name);
        // converted must outlive item, which views its bytes, so it is declared in this scope and
        // not inside the conditional.
        const LNString converted = plain ? LNString() : toNotes(name);
        const std::string_view item = plain ? name : std::string_view(converted.GetBytes());
        // Any status other than LNNOERROR gives "", and otherwise the joined LMBCS bytes are
        // converted to wide text and passed through cleanText.
        if (document.GetItemText(item, ";", &joined) != LNNOERROR) return std::string();
        return cleanText(lmbcsToWide(joined));
    });
}

std::string readDateText(std::string_view name, LNDocument document) {
    return orElse(std::string(), [&] {
        LNString item = itemName(name);
        // HasItem is checked first, so a missing item returns "" without a GetItem call.
        if (!document.HasItem(item)) return std::string();
        LNDatetimes dates;
        if (document.GetItem(item, &dates) != LNNOERROR) return std::string();
        LNString joined;
        if (dates.GetText(&joined, ";") != LNNOERROR) return std::string();
        return systemCodePageText(joined.GetBytes());
    });
}

LNDatetime readDate(std::string_view name, LNDocument document) {
    // LNDatetime's setters take the parts in the local zone. The UTC parts that were once
    // passed made the fallback "now" wrong by the zone's offset everywhere but at UTC.
    auto now = [] {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        LNDatetime date;
        orElse(0, [&] {
            // tm_mon counts from 0 and tm_year from 1900, so a tm_mon of 2 and a tm_year of 100
            // reach the setter as month 3 and year 2000.
            date.SetDate(local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
            date.SetTime(local.tm_hour, local.tm_min, local.tm_sec, 0);
            return 0;
        });
        return date;
    };
    std::optional<LNDatetime> value = orElse(std::optional<LNDatetime>(), [&] {
        std::optional<LNDatetime> found;
        LNString item = itemName(name);
        if (!document.HasItem(item)) return found;
        LNDatetimes dates;
        // Only the first value of a multi-value date item is used, and an empty list counts as
        // missing.
        if (document.GetItem(item, &dates) == LNNOERROR && dates.GetCount() > 0) found = dates[0];
        return found;
    });
    // now() is built only when no date was found, so the clock is read only on that path.
    return value ? *value : now();
}

std::string attachmentSummary(LNDocument document, std::vector<std::string>* names,
                              std::vector<std::string>* sizes) {
    LNAttachmentArray attachments;
    // A failed listing gives "" and leaves names and sizes untouched.
    bool listed = orElse(false, [&] { return document.GetAttachments(&attachments) == LNNOERROR; });
    if (!listed) return std::string();
    std::string summary;
    for (LNINT i = 0; i < attachments.GetCount(); ++i) {
        // Each attachment is read in its own orElse, so one that fails is skipped and the others
        // still appear.
        orElse(0, [&] {
            LNAttachment attachment = attachments[i];
            if (attachment.IsNull()) return 0;
            std::string name = toWide(attachment.GetAttachmentName());
            if (names) names->push_back(name);
            // Each line is the name, " Size :", the byte count and a space, then CRLF, so a
            // 2048-byte a.txt gives "a.txt Size :2048 \r\n".
            std::string sizeText = " Size :" + std::to_string(attachment.GetFileSize()) + " ";
            summary += name;
            summary += sizeText;
            summary += "\r\n";
            // sizes gets the same " Size :N " text as the summary, without the name.
            if (sizes) sizes->push_back(sizeText);
            return 0;
        });
    }
    return summary;
}

ItemKind itemKindOf(LNDocument document) {
    // The first marker item found decides the kind, in this order, so a document with both
    // MiddleInitial and Location is a contact; a failed check gives mail.
    return orElse(kMail, [&] {
        if (document.HasItem("MiddleInitial")) return kContact;
        if (document.HasItem("Location")) return kCalendar;
        if (document.HasItem("DueDate")) return kTask;
        if (document.HasItem("DiaryDate")) return kJournal;
        return kMail;
    });
}

// LNMailMessage::GetDateSent reports a mail never sent (a draft) as a failure, which in
// throw-all-errors mode is raised; read as a field it is simply empty.
std::string sentDateText(LNDocument document) {
    return orElse(std::string(), [&] {
        LNMailMessage mail(document);
        LNDatetime sent;
        if (mail.GetDateSent(&sent) != LNNOERROR) return std::string();
        LNString text;
        if (sent.GetText(&text) != LNNOERROR) return std::string();
        return systemCodePageText(text.GetBytes());
    });
}

CalendarRecord readCalendar(LNDocument document) {
    // The values follow the record's member order, and From and SendTo pass through commonName and
    // addressForm before they are stored.
    return {
        readText("Subject", document),
        commonName(readText("From", document)),
        addressForm(readText("SendTo", document)),
        readText("Location", document),
        readDateText("STARTDATETIME", document),
        readDateText("EndDateTime", document),
        attachmentSummary(document),
    };
}

TaskRecord readTask(LNDocument document) {
    return {
        readText("Subject", document),
        commonName(readText("From", document)),
        addressForm(readText("SendTo", document)),
        readDateText("STARTDATETIME", document),
        readDateText("DueDate", document),
        attachmentSummary(document),
    };
}

JournalRecord readJournal(LNDocument document) {
    return {
        readText("Subject", document),         commonName(readText("From", document)),
        readDateText("TimeCreated", document), readDateText("DiaryDate", document),
        attachmentSummary(document),           readText("Categories", document),
    };
}

const std::array<std::string_view, 66>& contactItemNames() {
    // The readContact loop reads entries from 1 up to kContactAttachments, so entry 0 is never
    // read by name.
    static constexpr std::array<std::string_view, 66> kNames = {
        "",  // 0
        "FullNameInput",
        "NameHelperInput",
        "CompanyName",
        "JobTitle",
        "AltFullName",
        "FirstName",
        "MiddleInitial",
        "LastName",
        "Title",
        "Suffix",  // 10
        "MailAddress",
        "InternetAddress",
        "primaryPhoneNumber",
        "primaryAddress",
        "email_1",
        "MiscPhone1",
        "MiscPhone2",
        "MiscPhone3",
        "email_5",
        "OfficePhoneNumber",  // 20
        "PhoneNumber",
        "CellPhoneNumber",
        "OfficeFAXPhoneNumber",
        "PhoneNumber_6",
        "PhoneNumber_8",
        "HomeFAXPhoneNumber",
        "PhoneNumber_9",
        "PhoneNumber_10",
        "SametimeLogin",
        "Department",  // 30
        "Location",
        "Manager",
        "Assistant",
        "WebSite",
        "Blogsite",
        "Spouse",
        "Children",
        "Birthday",
        "Anniversary",
        "OfficeStreetAddress",  // 40
        "OfficeCity",
        "OfficeState",
        "OfficeZIP",
        "OfficeCountry",
        "StreetAddress",
        "City",
        "State",
        "Zip",
        "country",
        "OtherStreetAddress",  // 50
        "OtherCity",
        "OtherState",
        "OtherZip",
        "OtherCountry",
        "Categories",
        "FullName",
        "ShortName",
        "AltFullNameSort",
        "MailDomain",
        "MailSystem",  // 60
        "Type",
        "InternetAddress1",
        "HomeAddress",
        "BusinessAddress",
        "",
    };
    return kNames;
}

ContactRecord readContact(LNDocument document) {
    ContactRecord record;
    const auto& names = contactItemNames();
    record[kContactFrom] = commonName(readText("From", document));
    // Each slot is read separately, so a missing item leaves only its own slot empty.
    for (size_t i = 1; i < kContactAttachments; ++i) record[i] = readText(names[i], document);
    // "Birthday" and "Anniversary" are date items, which read as text give "": they show as
    // Notes shows a date.
    for (size_t i : {kContactBirthday, kContactAnniversary})
        if (record[i].empty()) record[i] = readDateText(names[i], document);
    record[kContactAttachments] = attachmentSummary(document);
    return record;
}

const std::array<std::string_view, 66>& contactDetailLabels() {
    // The labels use the same indexes as contactItemNames, with index 0 labelled From and the last
    // one Attachments.
    static constexpr std::array<std::string_view, 66> kLabels = {
    // block 1: entries 0 to 21
    "From : ", "Full Name : ", "Name Helper : ", "Company Name : ", "Job Title : ",
    "Alt FullName : ", "First Name : ", "Middle Initial : ", "Last Name : ", "Title : ",
    "Suffix : ", "Mail Address : ", "Internet Address : ", "Primary PhoneNumber : ",
    "Primary Address : ", "Email 1 : ", "Misc Phone1 : ", "Misc Phone1 : ", "Misc Phone3 : ",
    "Email 5 : ", "Office Phone Number : ", "Phone Number : ",
    // block 2: entries 22 to 39
    "Cell Phone Number : ", "Office FAX Phone Number : ", "Phone Number 6 : ",
    "Phone Number 8 : ", "Home FAX Phone Number : ", "Phone Number 9 : ", "Phone Number 10 : ",
    "Sametime Login : ", "Department : ", "Location : ", "Manager : ", "Assistant : ",
    "WebSite : ", "Blogsite : ", "Spouse : ", "Children : ", "Birthday : ", "Anniversary : ",
    // block 3: entries 40 to 65
    "Office Street Address : ", "Office City : ", "Office State : ", "Office ZIP : ",
    "Office Country : ", "Street Address : ", "City : ", "State : ", "Zip : ", "Country : ",
    "Other StreetAddress : ", "Other City : ", "Other State : ", "Other Zip : ",
    "Other Country : ", "Categories : ", "Full Name : ", "Short Name : ", "Alt FullNameSort : ",
    "Mail Domain : ", "MailSystem : ", "Type : ", "Internet Address1 : ", "Home Address : ",
    "Business Address : ", "Attachments : "};
    return kLabels;
}

std::array<std::string, 3> defaultContactRowTexts(const ContactRecord& contact) {
    // Falls back field by field: an empty FullName uses FullNameInput and an empty Email 1 uses
    // InternetAddress, while the company column is taken as stored.
    const std::string& fullName = contact[kContactFullName].empty() ? contact[kContactFullNameInput]
                                                                    : contact[kContactFullName];
    const std::string& email = contact[kContactEmail1].empty() ? contact[kContactInternetAddress]
                                                               : contact[kContactEmail1];
    // Only the name passes through commonName, and the email column is left as stored.
    return {commonName(fullName), contact[kContactCompanyName], email};
}

}  // namespace notes
