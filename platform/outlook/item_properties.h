#pragma once
// The properties of one item as the automation layer sets and reads them: each DISPID of the
// DISPID table, for the item's class, onto the PST message's MAPI properties (value, mirrors and
// derived companions), and back. Recipients given as text are kept here until Save, where they
// become recipient rows.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/outlook/dispid_table.h"
#include "platform/outlook/variant.h"
#include "platform/pst/messaging/pst_store.h"

namespace outlook {

// "Ann Lee <ann@example.com>; Bob/Acme" -> one recipient per name: the address between angle
// brackets or the whole name, address type "SMTP" for an Internet address, else "NOTES".
std::vector<pst::Recipient> parseRecipients(std::string_view text, pst::RecipientType type);
// local@domain with no blank and no "/".
bool isInternetAddress(std::string_view address);
// The subject without a prefix such as "RE: " or "Fwd: " (up to 3 letters, a colon, a blank).
std::string normalizedSubject(std::string_view subject);

pst::Guid toPstGuid(const Guid& guid);

// The value a put of RtfBody stores for `rtf`: the RTF compressed (MS-OXRTFCP), made beforehand
// so that the compression can run on another thread than the one that owns the item.
std::string compressedRtfBody(std::string_view rtf);

class ItemProperties {
public:
    // A new item: the class defaults of `messageClass` are set on `message`.
    ItemProperties(std::shared_ptr<pst::PstStore> store, pst::Message message,
                   const std::string& messageClass);

    ItemClass itemClass() const { return class_; }
    pst::Message& message() { return message_; }
    const pst::Message& message() const { return message_; }
    pst::PstStore& store() { return *store_; }

    // The DISPIDs of the table that this item's class has, in table order, each once.
    const std::vector<DispId>& dispids() const;
    // Sets / reads a DISPID of the table. A value of the wrong type throws
    // AutomationError(DISP_E_TYPEMISMATCH); a date Outlook cannot hold, E_INVALIDARG.
    void put(DispId id, const Variant& value);
    Variant get(DispId id) const;
    // What a put of RtfBody does, with its two costly parts made beforehand: `compressed` from
    // compressedRtfBody, `plainText` the RTF's plain text (rtf::plainText).
    void putCompressedRtf(std::string compressed, std::string plainText);

    // Replaces the recipients of one type (the text form's display string follows).
    void setRecipients(pst::RecipientType type, std::vector<pst::Recipient> recipients);
    // Changes the message class (Import sets "IPM.Note").
    void setMessageClass(const std::string& messageClass);

    // What Outlook computes when an item is saved: recipient rows, contact e-mail display names.
    void prepareSave();

    // A property by its table key; null when unset.
    std::optional<pst::PropValue> value(const PropertyKey& key) const;
    void setValue(const PropertyKey& key, pst::PropValue value);

private:
    std::optional<pst::PropTag> tagOf(const PropertyKey& key, bool allocate) const;
    void removeValue(const PropertyKey& key);
    void applyValue(const DispidEntry& row, const Variant& v);
    void applyDerived(const DispidEntry& row, const Variant& v);
    void updateDuration(const PropertyKey& start, const PropertyKey& end, const PropertyKey& out);
    void updateEmailLists();
    std::string displayString(pst::RecipientType type) const;

    std::shared_ptr<pst::PstStore> store_;
    pst::Message message_;
    ItemClass class_;
    std::map<int32_t, std::vector<pst::Recipient>> recipients_;  // by recipient type
    size_t appliedRecipients_ = 0;
};

}  // namespace outlook
