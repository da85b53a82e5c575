// RDOMail, its attachment list, and the item list that makes new items.
#include <strings.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/base/html_text.h"
#include "platform/outlook/hresult.h"
#include "platform/outlook/mime_import.h"
#include "platform/outlook/object_dispids.h"
#include "platform/outlook/ole_date.h"
#include "platform/outlook/rdo_objects.h"
#include "platform/pst/messaging/entry_id.h"
#include "platform/pst/messaging/property_tags.h"

namespace outlook {

namespace {

using pst::PropValue;

constexpr pst::PropTag PidTagInReplyToId{0x1042001F};

// Returns the BSTR payload of `v`. Any other type raises a type mismatch whose message starts with
// `what`.
std::string textArg(const Variant& v, const char* what) {
    if (v.type() != VarType::Bstr)
        throw AutomationError(hr::kTypeMismatch, std::string(what) + " must be a text");
    return v.asBstr();
}

std::optional<uint64_t> fileTimeOfUnix(const std::optional<int64_t>& t) {
    // An absent time stays absent, so the callers below set a time property only when the import
    // supplied one.
    return t ? unixToFiletime(*t) : std::nullopt;
}

std::vector<pst::Recipient> recipientsOf(const std::vector<MailAddress>& list,
                                         pst::RecipientType type) {
    std::vector<pst::Recipient> out;
    for (const MailAddress& a : list) {
        if (a.name.empty() && a.address.empty()) continue;
        pst::Recipient r;
        r.type = type;
        r.address = a.address.empty() ? a.name : a.address;
        r.name = a.name.empty() ? r.address : a.name;
        r.addressType = isInternetAddress(r.address) ? "SMTP" : "NOTES";
        out.push_back(std::move(r));
    }
    return out;
}

// RDOAttachment: FileName (default) and Position of an attachment as added.
class RdoAttachment : public DispatchObject {
public:
    RdoAttachment(std::string fileName, int32_t position) : DispatchObject("RDOAttachment") {
        // Name and position are copied into the lambdas when the object is made, so the object
        // does not follow later changes to the message.
        addProperty(0x0, "FileName", [fileName](Args) { return Variant::bstr(fileName); });
        addProperty(0x1, "Position", [position](Args) { return Variant::i4(position); });
    }
};

// The stream's bytes in blocks; false on a read error.
bool readWhole(std::ifstream& in, base::Bytes& out) {
    // Reads in 64 KiB blocks kept on the stack. The `gcount() > 0` branch keeps the final partial
    // block that ends the stream. End of file and a short read stop the loop, and only bad()
    // counts as a failure.
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0)
        out.insert(out.end(), reinterpret_cast<uint8_t*>(block),
                   reinterpret_cast<uint8_t*>(block) + in.gcount());
    return !in.bad();
}

DispatchPtr attachmentObject(const pst::PropertyMap& row) {
    // A row without a long file name gives "", and a row without a rendering position gives -1.
    auto name = row.find(pst::PidTagAttachLongFilename);
    auto position = row.find(pst::PidTagRenderingPosition);
    return std::make_shared<RdoAttachment>(name == row.end() ? "" : name->second.text(),
                                           position == row.end() ? -1 : int32_t(position->second.asInt()));
}

// CopyTo(folder) of a saved message: the library writes the copy into the folder, which must
// be a folder of the same store.
Variant copyMessageTo(const StorePtr& store, pst::Nid message, DispatchObject::Args a) {
    const char* what = "RDOMail.CopyTo";
    // Only a dispatch object that is an RdoFolder is accepted; any other object or type raises
    // kInvalidArg.
    auto* folder = a[0].type() == VarType::Dispatch
                       ? dynamic_cast<RdoFolder*>(a[0].asDispatch().get())
                       : nullptr;
    if (!folder) throw AutomationError(hr::kInvalidArg, std::string(what) + ": no folder");
    // Stores are compared as shared pointers, so only a folder holding this same open store object
    // counts as the same store.
    if (folder->store() != store)
        throw AutomationError(hr::kNotImplemented,
                              std::string(what) + ": the folder is in another store");
    try {
        pst::Nid copy = store->copyMessage(message, folder->nid());
        return Variant::dispatch(std::make_shared<RdoStoredMail>(store, copy));
    } catch (const pst::PstError& e) {
        throw AutomationError(hr::kMapiDiskError, std::string(what) + ": " + e.what());
    }
}

// Returns the value 0 to 15 of a hex digit in either case, or -1 for any other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string entryIdText(const pst::PstStore& store, pst::Nid message) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Each byte of the store entry ID, built from the store's record key and the NID, becomes two
    // upper-case digits; for example, the byte 0x3A becomes "3A".
    for (uint8_t b : pst::storeEntryId(store.recordKey(), message)) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

pst::Nid messageOfEntryId(pst::PstStore& store, const std::string& entryId) {
    auto notFound = [&] {
        return AutomationError(hr::kMapiNotFound,
                               "GetMessageFromID: no message \"" + entryId + "\" in this store");
    };
    // An odd length can't be whole bytes. Checking it first also guarantees that `entryId[i + 1]`
    // exists in the loop below.
    if (entryId.size() % 2) throw notFound();
    base::Bytes bytes;
    for (size_t i = 0; i < entryId.size(); i += 2) {
        int high = hexDigit(entryId[i]), low = hexDigit(entryId[i + 1]);
        // A non-hex character such as the 'g' in "0g" ends the parse with the same not-found error
        // as every other rejection, so callers can't tell the causes apart.
        if (high < 0 || low < 0) throw notFound();
        bytes.push_back(uint8_t(high << 4 | low));
    }
    std::optional<pst::Nid> nid = pst::nidFromEntryId(bytes, store.recordKey());
    // Rejects an ID whose record key is not this store's, a NID that is not a normal message, and
    // a message node no longer in the store.
    if (!nid || pst::nidType(*nid) != pst::NID_TYPE_NORMAL_MESSAGE ||
        !store.ndb().hasNode(*nid))
        throw notFound();
    return *nid;
}

RdoStoredMail::RdoStoredMail(StorePtr store, pst::Nid message)
    : DispatchObject("RDOMail"), store_(std::move(store)), nid_(message) {
    // Every read opens the message again, so Subject and MessageClass reflect the store's current
    // contents. A library failure becomes kMapiDiskError.
    auto text = [this](pst::PropTag tag) {
        try {
            auto v = store_->openMessage(nid_).get(tag);
            return Variant::bstr(v ? v->text() : "");
        } catch (const pst::PstError& e) {
            throw AutomationError(hr::kMapiDiskError, std::string("RDOMail: ") + e.what());
        }
    };
    // Subject has the DISPID of the item table's Subject.
    addProperty(0x0, "Subject", [text](Args) { return text(pst::PidTagSubject); });
    addProperty(dispid::kMessageClass, "MessageClass",
                [text](Args) { return text(pst::PidTagMessageClass); });
    addProperty(dispid::kEntryId, "EntryID",
                [this](Args) { return Variant::bstr(entryIdText(*store_, nid_)); });
    addMethod(dispid::kCopyTo, "CopyTo", 1, 1,
              [this](Args a) { return copyMessageTo(store_, nid_, a); });
}

RdoMail::RdoMail(StorePtr store, pst::Nid folder, const std::string& messageClass,
                 std::shared_ptr<ItemSink> sink)
    : DispatchObject("RDOMail"), store_(store), sink_(std::move(sink)) {
    // The message is created in `folder` at construction, and `props_` wraps it. `memberClass_`,
    // taken from the resulting item class, selects the DISPID table that invoke and idOfName
    // serve.
    pst::Message m = store->createMessage(folder, messageClass);
    props_ = std::make_shared<ItemProperties>(store, std::move(m), messageClass);
    memberClass_ = props_->itemClass();
    addMethod(dispid::kSave, "Save", 0, 0, [this](Args) {
        save();
        return Variant();
    });
    addProperty(dispid::kAttachments, "Attachments", [this](Args) {
        // The collection is built on first use and kept, so every Attachments call returns the
        // same object over the same properties.
        if (!attachments_) attachments_ = std::make_shared<RdoAttachments>(props_);
        return Variant::dispatch(attachments_);
    });
    addMethod(dispid::kImport, "Import", 2, 2, [this](Args a) {
        // The format is checked before the path, so an unsupported format fails without touching
        // the file.
        if (a[1].asI4() != dispid::kImportRfc822)
            throw AutomationError(hr::kInvalidArg, "RDOMail.Import: format " +
                                                       std::to_string(a[1].asI4()) +
                                                       " is not supported (1024: RFC 822)");
        importFile(textArg(a[0], "the file path"));
        return Variant();
    });
    addMethod(dispid::kImportText, "ImportText", 2, 2, [this](Args a) {
        if (a[1].asI4() != dispid::kImportRfc822)
            throw AutomationError(hr::kInvalidArg, "RDOMail.ImportText: format " +
                                                       std::to_string(a[1].asI4()) +
                                                       " is not supported (1024: RFC 822)");
        // The format check runs first here too, then the message must be text.
        if (a[0].type() != VarType::Bstr)
            throw AutomationError(hr::kTypeMismatch, "RDOMail.ImportText: the message is no text");
        importText(a[0].asBstr());
        return Variant();
    });
    addMethod(dispid::kImportParsed, "ImportParsed", 1, 1, [this](Args a) {
        // Reuses the message and text the ParsedMessage already holds, so nothing is parsed again;
        // any other argument raises a type mismatch.
        const auto* parsed = a[0].type() == VarType::Dispatch
                                 ? dynamic_cast<const ParsedMessage*>(a[0].asDispatch().get())
                                 : nullptr;
        if (!parsed)
            throw AutomationError(hr::kTypeMismatch,
                                  "RDOMail.ImportParsed: the message is no parsed message");
        applyImport(parsed->message(), parsed->text());
        return Variant();
    });
    addMethod(dispid::kSetRtfBody, "SetRtfBody", 2, 2, [this](Args a) {
        if (a[0].type() != VarType::ByteArray)
            throw AutomationError(hr::kTypeMismatch,
                                  "RDOMail.SetRtfBody: the RTF is no byte array");
        // Argument one must be the compressed RTF bytes, and argument two the matching plain text.
        props_->putCompressedRtf(a[0].asByteArray(), textArg(a[1], "the plain text"));
        return Variant();
    });
    addProperty(dispid::kMessageClass, "MessageClass", [this](Args) {
        auto v = props_->message().get(pst::PidTagMessageClass);
        return Variant::bstr(v ? v->text() : "");
    });
    // An item that goes on to another store on Save has no place in this one to be named by.
    if (sink_) return;
    addProperty(dispid::kEntryId, "EntryID", [this](Args) {
        // EntryID is "" until a save without a sink sets `saved_`.
        return Variant::bstr(saved_ ? entryIdText(props_->store(), props_->message().nid()) : "");
    });
    addMethod(dispid::kCopyTo, "CopyTo", 1, 1, [this](Args a) {
        if (!saved_)
            throw AutomationError(hr::kMapiNotFound, "RDOMail.CopyTo: the item is not saved");
        return copyMessageTo(store_, props_->message().nid(), a);
    });
}

const char* RdoMail::tableMemberName(DispId id) const {
    // Registered members take precedence over the table. Otherwise the result is the canonical
    // name of the first table row for `id`, or nullptr if the class has none.
    if (hasMember(id)) return nullptr;
    const std::vector<const DispidEntry*>& rows = dispidRows(memberClass_, id);
    return rows.empty() ? nullptr : rows.front()->canonical;
}

// A table member is a read-write property: a method call reads it, as OLE allows.
Variant RdoMail::invoke(DispId id, DispatchFlags flags, Args args) {
    const char* name = tableMemberName(id);
    if (!name) return DispatchObject::invoke(id, flags, args);
    // A Method call and a PropertyGet both read the property. A put must carry exactly one value,
    // and any other flag raises kInvalidArg.
    if (flags == DispatchFlags::Method || flags == DispatchFlags::PropertyGet)
        return props_->get(id);
    if (flags != DispatchFlags::PropertyPut)
        throw AutomationError(hr::kInvalidArg, typeName() + "." + name + ": unknown call flag");
    if (args.size() != 1)
        throw AutomationError(hr::kBadParamCount, typeName() + "." + name +
                                                      ": a property put takes exactly one value");
    props_->put(id, args[0]);
    return Variant();
}

DispId RdoMail::idOfName(std::string_view name) const {
    // Names are looked up in DISPID order over all members, as the base class does.
    std::optional<DispId> table;
    // Keeps the lowest table DISPID whose canonical name equals `name` in length and
    // case-insensitively, skipping DISPIDs already registered as members.
    for (DispId id : classDispids(memberClass_)) {
        const char* canonical = dispidRows(memberClass_, id).front()->canonical;
        if (!hasMember(id) && std::strlen(canonical) == name.size() &&
            strncasecmp(canonical, name.data(), name.size()) == 0 && (!table || id < *table))
            table = id;
    }
    try {
        DispId own = DispatchObject::idOfName(name);
        // When both a table entry and a registered member match, the lower DISPID wins; table 5
        // against member 9 gives 5. If the base lookup throws, a table match still answers, and
        // otherwise its error is rethrown.
        return table && *table < own ? *table : own;
    } catch (const AutomationError&) {
        if (table) return *table;
        throw;
    }
}

void RdoMail::importFile(const std::string& path) {
    std::string bytes;
    try {
        // Only ImportError from reading the file is turned into not-found. Parse errors from
        // importText propagate as they are.
        bytes = readMessageFile(path);
    } catch (const ImportError& e) {
        throw AutomationError(hr::kMapiNotFound, std::string("RDOMail.Import: ") + e.what());
    }
    importText(bytes);
}

void RdoMail::importText(std::string_view rfc822) { applyImport(importMessage(rfc822), rfc822); }

void RdoMail::applyImport(const ImportedMessage& in, std::string_view rfc822) {
    ItemProperties& p = *props_;
    pst::Message& m = p.message();
    // Only parts the import supplied are written, so an empty subject or sender leaves those
    // properties as they were. Recipients are set for all three types even when a list is empty.
    p.setMessageClass(in.messageClass);
    if (!in.subject.empty()) {
        m.set(pst::PidTagSubject, PropValue::unicode(in.subject));
        // The normalized subject serves as both the normalized subject and the conversation topic.
        m.set(pst::PidTagNormalizedSubject, PropValue::unicode(normalizedSubject(in.subject)));
        m.set(pst::PidTagConversationTopic, PropValue::unicode(normalizedSubject(in.subject)));
    }
    if (!in.from.address.empty() || !in.from.name.empty()) {
        // The sender uses the same name and address fallback as recipientsOf, and the
        // sent-representing properties get identical values.
        std::string address = in.from.address.empty() ? in.from.name : in.from.address;
        std::string name = in.from.name.empty() ? address : in.from.name;
        std::string type = isInternetAddress(address) ? "SMTP" : "NOTES";
        m.set(pst::PidTagSenderName, PropValue::unicode(name));
        m.set(pst::PidTagSenderEmailAddress, PropValue::unicode(address));
        m.set(pst::PidTagSenderAddressType, PropValue::unicode(type));
        m.set(pst::PidTagSentRepresentingName, PropValue::unicode(name));
        m.set(pst::PidTagSentRepresentingEmailAddress, PropValue::unicode(address));
        m.set(pst::PidTagSentRepresentingAddressType, PropValue::unicode(type));
    }
    p.setRecipients(pst::RecipientType::To, recipientsOf(in.to, pst::RecipientType::To));
    p.setRecipients(pst::RecipientType::Cc, recipientsOf(in.cc, pst::RecipientType::Cc));
    p.setRecipients(pst::RecipientType::Bcc, recipientsOf(in.bcc, pst::RecipientType::Bcc));
    if (auto sent = fileTimeOfUnix(in.date))
        m.set(pst::PidTagClientSubmitTime, PropValue::sysTime({*sent}));
    // Without a delivery date, the delivery time falls back to the Date header's time.
    if (auto received = fileTimeOfUnix(in.deliveryDate ? in.deliveryDate : in.date))
        m.set(pst::PidTagMessageDeliveryTime, PropValue::sysTime({*received}));
    if (!in.messageId.empty())
        m.set(pst::PidTagInternetMessageId, PropValue::unicode("<" + in.messageId + ">"));
    if (!in.inReplyTo.empty())
        m.set(PidTagInReplyToId, PropValue::unicode("<" + in.inReplyTo + ">"));
    if (!in.headers.empty())
        m.set(pst::PidTagTransportMessageHeaders, PropValue::unicode(in.headers));
    // An HTML mail without a plain part still gets a plain body beside its HTML, as Outlook
    // keeps one for readers and searches that take no HTML.
    if (!in.textBody.empty())
        m.set(pst::PidTagBody, PropValue::unicode(in.textBody));
    else if (!in.htmlBody.empty())
        m.set(pst::PidTagBody, PropValue::unicode(base::htmlToText(in.htmlBody)));
    if (!in.htmlBody.empty()) {
        // The import gives UTF-8 whatever the part's charset was.
        m.set(pst::PidTagHtml, PropValue::binary(base::Bytes(in.htmlBody.begin(), in.htmlBody.end())));
        m.set(pst::PidTagInternetCodepage, PropValue::longValue(65001));
    }
    // `n` counts every attachment, named or not, from 1. An unnamed third part is therefore
    // "attachment3", or "message3.eml" if it is a message.
    int n = 0;
    for (const ImportedAttachment& a : in.attachments) {
        ++n;
        pst::Attachment att;
        att.fileName = !a.fileName.empty() ? a.fileName
                       : a.isMessage       ? "message" + std::to_string(n) + ".eml"
                                           : "attachment" + std::to_string(n);
        att.data = a.data;
        att.mimeType = a.contentType;
        if (!a.contentId.empty())
            att.extra[pst::PidTagAttachContentId] = PropValue::unicode(a.contentId);
        // Inline parts are marked hidden, and the content ID is kept so the HTML body can still
        // reference them.
        if (a.isInline) att.extra[pst::PidTagAttachmentHidden] = PropValue::boolean(true);
        m.addAttachment(std::move(att));
    }
    // The sink receives the message's total attachment count after the import.
    if (sink_) sink_->imported(rfc822, m.attachments().size());
}

void RdoMail::save() {
    // prepareSave runs on both paths. With a sink the item is handed off and `saved_` stays false.
    // Otherwise the message is written to this store and `saved_` enables EntryID and CopyTo.
    props_->prepareSave();
    if (sink_) {
        sink_->save(*props_);
    } else {
        props_->message().save();
        saved_ = true;
    }
}

RdoAttachments::RdoAttachments(std::shared_ptr<ItemProperties> props)
    : DispatchObject("RDOAttachments"), props_(std::move(props)) {
    addProperty(dispid::kCount, "Count", [this](Args) {
        // Reads the live attachment list, so attachments added by import or Add are counted at
        // once.
        return Variant::i4(int32_t(props_->message().attachments().size()));
    });
    addProperty(dispid::kItem, "Item", [this](Args a) {
        if (a.size() != 1) throw AutomationError(hr::kBadParamCount, "RDOAttachments.Item: one index");
        const auto& list = props_->message().attachments();
        int32_t i = a[0].asI4();
        // The index is 1-based, as in RDOFolders.Item.
        if (i < 1 || size_t(i) > list.size())
            throw AutomationError(hr::kBadIndex, "RDOAttachments.Item: no attachment " + std::to_string(i));
        return Variant::dispatch(attachmentObject(list[size_t(i - 1)]));
    });
    addMethod(dispid::kAttachmentsAdd, "Add", 1, 4, [this](Args a) {
        // The source is a file path, or the content itself as a byte array (then the display
        // name names it): no file to write and read again for an attachment held in memory.
        const bool inMemory = a[0].type() == VarType::ByteArray;
        // A byte-array source leaves `path` empty; any other source must be a text path.
        std::string path = inMemory ? std::string() : textArg(a[0], "the attachment's source");
        int32_t type = a[1].isMissing() ? dispid::kAttachByValue : a[1].asI4();
        // Only by-value attachments are supported, and the type is checked before any file is
        // read.
        if (type != dispid::kAttachByValue)
            throw AutomationError(hr::kInvalidArg, "RDOAttachments.Add: attachment type " +
                                                       std::to_string(type) +
                                                       " is not supported (1: by value)");
        pst::Attachment att;
        if (inMemory) {
            // Content held in memory has no file name of its own, so a non-empty text display name
            // is required.
            if (a[3].isMissing() || a[3].type() != VarType::Bstr || a[3].asBstr().empty())
                throw AutomationError(hr::kInvalidArg,
                                      "RDOAttachments.Add: content without a display name");
            const std::string& bytes = a[0].asByteArray();
            att.data.assign(bytes.begin(), bytes.end());
        } else {
            std::ifstream in(path, std::ios::binary);
            std::error_code ec;
            // The error_code overload keeps is_directory from throwing. A directory path is
            // reported as not found, like a file that can't be opened.
            if (!in || std::filesystem::is_directory(path, ec))
                throw AutomationError(hr::kMapiNotFound,
                                      "RDOAttachments.Add: cannot read " + path);
            if (!readWhole(in, att.data))
                throw AutomationError(hr::kMapiDiskError,
                                      "RDOAttachments.Add: cannot read " + path);
        }
        // A non-empty display name wins; otherwise the last path component is used, for example
        // "/tmp/report.pdf" gives "report.pdf".
        att.fileName = a[3].isMissing() || a[3].asBstr().empty()
                           ? std::filesystem::path(path).filename().string()
                           : a[3].asBstr();
        // A rendering position is stored only when one is given.
        if (!a[2].isMissing())
            att.extra[pst::PidTagRenderingPosition] = PropValue::longValue(a[2].asI4());
        props_->message().addAttachment(std::move(att));
        // The returned object describes the last attachment in the list, which is the one just
        // added.
        return Variant::dispatch(attachmentObject(props_->message().attachments().back()));
    });
}

RdoItems::RdoItems(StorePtr store, pst::Nid folder) : DispatchObject("RDOItems") {
    // Store and folder are captured by value. Count queries the folder's messages on every call.
    addProperty(dispid::kCount, "Count", [store, folder](Args) {
        return Variant::i4(int32_t(store->messages(folder).size()));
    });
    addMethod(dispid::kAdd, "Add", 0, 1, [store, folder](Args a) {
        // A missing or empty class becomes "IPM.Note". The new item has no sink, so its Save
        // writes into this store.
        std::string cls = a[0].isMissing() ? "IPM.Note" : textArg(a[0], "the message class");
        if (cls.empty()) cls = "IPM.Note";
        return Variant::dispatch(std::make_shared<RdoMail>(store, folder, cls));
    });
}

}  // namespace outlook
