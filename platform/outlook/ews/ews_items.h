#pragma once
// Items as EWS writes them: the MAPI properties of an item become extended properties
// (PropertyTag for tagged properties, PropertySetId with PropertyId or PropertyName for named
// ones), a mail carries its MIME content, attachments go in CreateAttachment. MS-OXWSXPROP,
// MS-OXWSCORE 2.2.4.24 (ItemType), MS-OXWSATT.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outlook/item_properties.h"

namespace outlook::ews {

// The named property every item carries: the Notes UNID of the document it came from, so that a
// later run into the same mailbox finds what is already there.
extern const pst::NamedPropKey kSourceUnidKey;
// Its ExtendedFieldURI element.
std::string sourceUnidFieldUri();

// EWS's name of a MAPI property type ("Integer", "SystemTime", "StringArray"); null for the
// types EWS cannot carry (PT_OBJECT, PT_NULL, unknown).
const char* ewsPropertyType(pst::PropType type);

// Appends <t:ExtendedProperty> for one property of `store`'s naming; false when the property
// cannot travel (its type, or a named ID the store does not know).
bool appendExtendedProperty(std::string& out, const pst::PstStore& store, pst::PropTag tag,
                            const pst::PropValue& value);

// An item ready for CreateItem: its element text and its attachments' elements.
struct ItemRequest {
    // <t:Message>, <t:CalendarItem>, <t:Contact> or <t:Task> with its content
    std::string element;
    // <t:FileAttachment>...</t:FileAttachment> of those too large for the item's element
    std::vector<std::string> attachments;
    std::string unid;
    // For the report of a refused item: its subject, and the document it came from.
    std::string subject;
    int32_t noteId = 0;
    std::string sourceFolder;
    size_t bytes() const;
};

// The item's properties (after prepareSave) as EWS elements, for a folder of class
// `folderClass`. `mime`: the RFC 822 text the item was imported from, or empty; the first
// `mimeAttachments` attachments of the item came from it, the others were added after the
// import. Attachments not in the MIME content go in the item's element when small (up to 1 MB
// each, 4 MB in all), else in `attachments` for CreateAttachment.
//
// The element follows the item's class where the folder takes that type (Exchange makes a
// contact only in a contacts folder, a task only in a tasks folder, a calendar item only in a
// calendar folder): t:Contact, t:Task, t:CalendarItem with Start, End, IsAllDayEvent and its
// time zone (StartTimeZone, EndTimeZone: the local zone the times were entered in). Everything
// else goes as a t:Message with its class: mail, journal entries, and items of those classes in
// a folder of another kind.
//
// Recipients travel in the item type's own elements: a calendar item's attendees
// (RequiredAttendees, OptionalAttendees, Resources for To, Cc, Bcc), a message's ToRecipients,
// CcRecipients and BccRecipients; EWS's Contact and Task have none. A mail's MIME content goes
// without its To, Cc and Bcc header fields, which Exchange would add to the recipient elements
// (the item's recipients are those its rows say), and when it has a body, the body is not sent
// a second time as properties.
ItemRequest itemRequest(const ItemProperties& item, const base::Bytes& mime,
                        const std::string& unid, size_t mimeAttachments = 0,
                        const std::string& folderClass = "IPF.Note");

// The Windows time zone name (as EWS takes it in a TimeZoneDefinition Id) of the process's local
// time zone; "UTC" when it has none.
const std::string& localWindowsTimeZone();

// The MIME text without its To, Cc and Bcc header fields (folded lines included), and whether
// it has a body after its header block.
std::string mimeWithoutRecipients(std::string_view mime, bool& hasBody);

}  // namespace outlook::ews
