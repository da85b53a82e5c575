#pragma once
// The object classes behind the stand-in's ProgIDs. Each holds the PST store it works on
// (through the process-wide store cache) and the NID of its folder or message.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/outlook/dispatch.h"
#include "platform/outlook/item_properties.h"
#include "platform/outlook/mime_import.h"
#include "platform/pst/messaging/pst_store.h"

namespace outlook {

using StorePtr = std::shared_ptr<pst::PstStore>;

// The entry ID of a saved message of `store`, as upper-case hex digits (48 for a PST).
std::string entryIdText(const pst::PstStore& store, pst::Nid message);
// The message of `store` that `entryId` (hex digits, either case) names. An entry ID of another
// store, a malformed one, or one of a message that is not there: AutomationError
// (MAPI_E_NOT_FOUND).
pst::Nid messageOfEntryId(pst::PstStore& store, const std::string& entryId);

// Where an item goes when it is saved, for a store that is not the PST file the item is built
// in (an Exchange mailbox builds its items in a scratch store and sends them on).
class ItemSink {
public:
    virtual ~ItemSink() = default;
    // Import or ImportText read this RFC 822 message into the item; its parts became the item's
    // first `attachments` attachments.
    virtual void imported(std::string_view rfc822, size_t attachments) {
        (void)rfc822;
        (void)attachments;
    }
    // Save: the item's properties are complete (recipient rows made).
    virtual void save(ItemProperties& item) = 0;
};

// RDOMail: an item of any class. Members: the DISPIDs of the DISPID table for its class,
// Save (0x6), Attachments (0x49), Import (an RFC 822 file), ImportText (the same message held
// in memory: no file to write, read and delete for every item), SetRtfBody (a put of RtfBody
// compressed beforehand), MessageClass.
class RdoMail : public DispatchObject {
public:
    RdoMail(StorePtr store, pst::Nid folder, const std::string& messageClass,
            std::shared_ptr<ItemSink> sink = nullptr);

    Variant invoke(DispId id, DispatchFlags flags, Args args) override;
    DispId idOfName(std::string_view name) const override;

    void importFile(const std::string& path);
    void importText(std::string_view rfc822);
    // What the import of `rfc822` read, `in`, onto the item.
    void applyImport(const ImportedMessage& in, std::string_view rfc822);
    void save();
    ItemProperties& properties() { return *props_; }
    bool saved() const { return saved_; }

private:
    // The table's DISPIDs are the members of the class the item was made with; they are served
    // from the shared table rather than registered one by one for every item.
    const char* tableMemberName(DispId id) const;

    StorePtr store_;
    std::shared_ptr<ItemProperties> props_;
    ItemClass memberClass_;
    DispatchPtr attachments_;
    std::shared_ptr<ItemSink> sink_;
    bool saved_ = false;
};

// RDOMail as a store hands back a saved message (GetMessageFromID, CopyTo): EntryID,
// MessageClass, Subject (0x0) and CopyTo. It holds the message's NID only and reads the
// message when Subject or MessageClass asks for it.
class RdoStoredMail : public DispatchObject {
public:
    RdoStoredMail(StorePtr store, pst::Nid message);
    pst::Nid nid() const { return nid_; }

private:
    StorePtr store_;
    pst::Nid nid_;
};

// RDOAttachments: Count, Item(i), Add(path or bytes, 1, position, display name) (0x65).
class RdoAttachments : public DispatchObject {
public:
    explicit RdoAttachments(std::shared_ptr<ItemProperties> props);

private:
    std::shared_ptr<ItemProperties> props_;
};

// RDOItems: Count, Add(message class) (0x4).
class RdoItems : public DispatchObject {
public:
    RdoItems(StorePtr store, pst::Nid folder);
};

// RDOFolder: Name (default), Folders, Items, FolderClass, Save, SetAsDefaultFolder(kind), Store.
class RdoFolder : public DispatchObject {
public:
    RdoFolder(StorePtr store, pst::Nid folder);
    pst::Nid nid() const { return nid_; }
    const StorePtr& store() const { return store_; }

private:
    StorePtr store_;
    pst::Nid nid_;
};

// RDOFolders: Count, Item(i or name), GetFirst, GetNext (EMPTY at the end), Add(name, class).
class RdoFolders : public DispatchObject {
public:
    RdoFolders(StorePtr store, pst::Nid parent);

private:
    Variant at(size_t index);
    StorePtr store_;
    pst::Nid parent_;
    std::vector<pst::Nid> walk_;
    size_t next_ = 0;
};

// RDOPstStore: Name (read/write), FilePath, IPMRootFolder, Save (commits), GetMessageFromID.
// A null `store` is opened (through the store cache) when a member first needs it, as a MAPI
// session opens a profile's store when it is used: PstPath alone never reads the file.
class RdoStore : public DispatchObject {
public:
    RdoStore(StorePtr store, std::string path);

private:
    pst::PstStore& opened(const char* what);
    StorePtr store_;
    std::string path_;
};

}  // namespace outlook
