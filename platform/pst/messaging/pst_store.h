#pragma once
// A PST message store: store properties, the name-to-ID map, folders with their hierarchy,
// contents and associated-contents tables, and messages with recipients and attachments.
// MS-PST 2.4
//
// Saving a folder or a message changes the store in memory and writes the message's node, but
// flushes nothing: commit() makes everything durable (and happens on its own every
// autoCommitInterval() saved messages). A store destroyed without commit() keeps its last
// commit on disk.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pst/ltp/prop_value.h"
#include "platform/pst/ltp/property_context.h"
#include "platform/pst/ltp/table_context.h"
#include "platform/pst/messaging/name_to_id_map.h"
#include "platform/pst/ndb/ndb_file.h"

namespace pst {

class PstStore;

// The current time as a FILETIME.
FileTime fileTimeNow();

// PidTagRecipientType values. MS-OXOMSG 2.2.3.1
enum class RecipientType : int32_t { Originator = 0, To = 1, Cc = 2, Bcc = 3 };

struct Recipient {
    std::string name;
    std::string address;
    std::string addressType = "SMTP";
    RecipientType type = RecipientType::To;
    PropertyMap extra;  // further properties of the row (PidTagSmtpAddress, ...)
};

// An attachment by value (PidTagAttachMethod 1): a file name and its bytes.
struct Attachment {
    std::string fileName;
    base::Bytes data;
    std::string mimeType;  // PidTagAttachMimeTag, when known
    PropertyMap extra;     // further attachment properties
};

struct FolderInfo {
    Nid nid = 0;
    Nid parent = 0;
    std::string name;
    std::string containerClass;
    int32_t contentCount = 0;
    int32_t unreadCount = 0;
    bool hasSubfolders = false;
};

// A message being built or read. It refers to its store, which must outlive it.
class Message {
public:
    Nid nid() const { return nid_; }
    Nid folder() const { return folder_; }

    const PropertyMap& properties() const { return props_; }
    std::optional<PropValue> get(PropTag tag) const;
    // The value's type must be the tag's (std::invalid_argument otherwise).
    void set(PropTag tag, PropValue value);
    // A named property: the store maps `key` to a property ID (allocating one when new).
    PropTag set(const NamedPropKey& key, PropValue value);
    void remove(PropTag tag);

    // PidTagRtfCompressed from RTF text, with PidTagRtfInSync.
    void setRtfBody(std::string_view rtf);
    std::optional<std::string> rtfBody() const;

    void addRecipient(const Recipient& r);
    // Recipient table rows, in order.
    const std::vector<PropertyMap>& recipients() const { return recipients_; }
    void addAttachment(const Attachment& a);
    void addAttachment(Attachment&& a);  // takes the bytes over
    // Each attachment's properties, PidTagAttachDataBinary included.
    const std::vector<PropertyMap>& attachments() const { return attachments_; }

    // Writes the message node and updates its folder's contents table row and counts. Fills in
    // what the caller left out: flags, size, times, search key, display To/Cc/Bcc, normalized
    // subject. Flushes nothing.
    void save();

private:
    friend class PstStore;
    Message(PstStore* store, Nid nid, Nid folder) : store_(store), nid_(nid), folder_(folder) {}

    PstStore* store_;
    Nid nid_;
    Nid folder_;
    PropertyMap props_;
    std::vector<PropertyMap> recipients_;
    std::vector<PropertyMap> attachments_;
    bool saved_ = false;
};

// The folders a store names as its own (MS-OXOSFLD): Outlook finds them through entry IDs on the
// root folder and the Inbox, and treats only those as the store's calendar, contacts and so on.
enum class SpecialFolder { Inbox, Calendar, Contacts, Journal, Notes, Tasks, Drafts, JunkEmail };

struct StoreOptions {
    // Messages saved between automatic commits; 0 turns them off.
    size_t autoCommitInterval = 2000;
    CryptMethod crypt = CryptMethod::Permute;
};

class PstStore {
public:
    // A new store with the folders and nodes of a fresh Outlook store (Top of Personal Folders,
    // Deleted Items, Search Root, templates, queues), committed. Throws PstError.
    static std::unique_ptr<PstStore> create(const std::string& path, const std::string& displayName,
                                            const StoreOptions& options = {});
    // Opens a store, ours or Outlook's. Throws PstError for a file that is no PST or is damaged.
    static std::unique_ptr<PstStore> open(const std::string& path, bool writable,
                                          const StoreOptions& options = {});
    ~PstStore();
    PstStore(const PstStore&) = delete;
    PstStore& operator=(const PstStore&) = delete;

    // Store properties (NID_MESSAGE_STORE).
    const PropertyMap& storeProperties() const;
    void setStoreProperty(PropTag tag, PropValue value);
    std::string displayName() const;
    Guid recordKey() const;

    // The folders every store has. Their NIDs come from the store's entry IDs.
    Nid rootFolder() const { return NID_ROOT_FOLDER; }
    Nid ipmSubtree() const;
    Nid deletedItems() const;
    Nid searchRoot() const;

    // Named properties.
    PropTag namedPropertyTag(const NamedPropKey& key, PropType type);  // allocates when new
    std::optional<PropTag> findNamedProperty(const NamedPropKey& key, PropType type) const;
    std::optional<NamedPropKey> namedPropertyKey(uint16_t id) const;
    const NameToIdMap& nameToIdMap() const;

    // Folders.
    Nid createFolder(Nid parent, const std::string& name,
                     const std::string& containerClass = "IPF.Note");
    std::vector<Nid> subfolders(Nid folder) const;  // in hierarchy table order
    std::optional<Nid> findFolder(Nid parent, std::string_view name) const;
    FolderInfo folderInfo(Nid folder) const;
    const PropertyMap& folderProperties(Nid folder) const;
    void setFolderProperty(Nid folder, PropTag tag, PropValue value);
    const Table& hierarchyTable(Nid folder) const;
    const Table& contentsTable(Nid folder) const;
    const Table& associatedContentsTable(Nid folder) const;

    // Makes `folder` the store's `which` folder: its entry ID goes into the root folder and the
    // Inbox (PidTagIpmAppointmentEntryId and its siblings; the junk e-mail folder's into
    // PidTagAdditionalRenEntryIds). Designating the Inbox gives it the entry IDs designated so
    // far and makes the receive folder table name it, as Outlook's does. Throws PstError for a
    // folder that does not exist.
    void designateSpecialFolder(SpecialFolder which, Nid folder);
    // The folder designated as `which`, from the root folder's entry IDs (the Inbox from the
    // receive folder table); 0 when there is none.
    Nid specialFolder(SpecialFolder which) const;

    // Messages.
    Message createMessage(Nid folder, const std::string& messageClass = "IPM.Note");
    std::vector<Nid> messages(Nid folder) const;  // from the contents table, in row order
    Message openMessage(Nid nid) const;
    // Writes a copy of the saved message `message` into `folder` under a new NID: its
    // properties, recipient rows and attachments as they are in the store, and what save()
    // fills in for a new message (search key, creation and modification times that were the
    // time of writing) made anew, as if the message had been written again. The copy's
    // recipient and attachment tables, attachments and large values are the message's own
    // blocks, shared in the file (the attachments keep their times of writing), unless its
    // property context cannot be rewritten in place; then everything is read and written
    // again. Returns the copy's NID. Throws PstError for a message or folder that does not
    // exist.
    Nid copyMessage(Nid message, Nid folder);

    // Makes everything saved so far durable. Throws PstError; after a failed write the store
    // refuses further changes and the file keeps its last commit.
    void commit();
    size_t autoCommitInterval() const;

    NdbFile& ndb();
    const std::string& path() const;

private:
    friend class Message;
    struct Impl;
    explicit PstStore(std::unique_ptr<Impl> impl);
    void saveMessage(Message& m);
    std::unique_ptr<Impl> impl_;
};

}  // namespace pst
