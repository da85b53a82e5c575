#pragma once
// Items as EWS writes them: the MAPI properties of an item become extended properties
// (PropertyTag for tagged properties, PropertySetId with PropertyId or PropertyName for named
// ones), a mail carries its MIME content, attachments go in CreateAttachment. MS-OXWSXPROP,
// MS-OXWSCORE 2.2.4.24 (ItemType), MS-OXWSATT.
#include <optional>
#include <string>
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
    // <t:Message>, <t:CalendarItem> or <t:Item> with its content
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

// The item's properties (after prepareSave) as EWS elements. `mime`: the RFC 822 text the item
// was imported from, or empty; the first `mimeAttachments` attachments of the item came from it,
// the others were added after the import. Attachments not in the MIME content go in the
// item's element when small (up to 1 MB each, 4 MB in all), else in `attachments` for
// CreateAttachment.
//
// Recipients travel in the item type's own elements: a calendar item's attendees
// (RequiredAttendees, OptionalAttendees, Resources for To, Cc, Bcc), any other item's
// ToRecipients, CcRecipients and BccRecipients on a Message. EWS's Item and Task have no
// recipients, so an item of another class with recipients goes as a Message with its class.
ItemRequest itemRequest(const ItemProperties& item, const base::Bytes& mime,
                        const std::string& unid, size_t mimeAttachments = 0);

}  // namespace outlook::ews
