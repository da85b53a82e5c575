/*
 * Opens an Exchange mailbox as automation objects: openExchangeStore builds a Context, which logs
 * on through Mailbox and creates a scratch PST, and wraps it in ExchangeStore. The store hands out
 * folder objects, folders hand out subfolder lists and item lists, and Items.Add builds an RdoMail
 * in the scratch store whose MailboxSink, on Save, turns the item into an ItemRequest and queues
 * it in the mailbox. BeginSourceItem on a folder fills a SourceDocument shared with that folder's
 * item lists, and the next Add takes it. Every object holds the shared Context, so the mailbox and
 * scratch file live until the last object goes. EwsErrors from the mailbox reach callers as
 * AutomationErrors through mailboxCall.
 */
#include "platform/outlook/ews/ews_store.h"

#include <strings.h>

#include <atomic>
#include <cstdio>

#include "platform/base/tempdir.h"
#include "platform/outlook/ews/ews_mailbox.h"
#include "platform/outlook/hresult.h"
#include "platform/outlook/object_dispids.h"
#include "platform/outlook/rdo_objects.h"

namespace outlook::ews {

namespace {

// Only a BSTR passes; a number or a missing argument raises TypeMismatch, so an optional argument
// must be checked with isMissing before this is called.
std::string textArg(const Variant& v, const char* what) {
    if (v.type() != VarType::Bstr)
        throw AutomationError(hr::kTypeMismatch, std::string(what) + " must be a text");
    return v.asBstr();
}

// Auth errors become MAPI_E_LOGON_FAILED and every other kind MAPI_E_NETWORK_ERROR; the message
// starts with the automation member's name so the caller can tell which call failed.
[[noreturn]] void raise(const char* what, const EwsError& e) {
    uint32_t code = e.kind() == EwsError::Kind::Auth ? hr::kMapiLogonFailed : hr::kMapiNetworkError;
    throw AutomationError(code, std::string(what) + ": " + e.what());
}

// Every path either returns f's value or throws, since raise never returns; callers that need no
// value return 0 from f so the return type can be deduced.
template <typename F>
auto mailboxCall(const char* what, F&& f) {
    try {
        return f();
    } catch (const EwsError& e) {
        raise(what, e);
    }
}

bool sameName(const std::string& a, const std::string& b) {
    // Lengths are compared first, then strncasecmp ignores case of ASCII letters: "Inbox" and
    // "INBOX" match, "Inbox" and "Inbox2" do not.
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The mailbox's default folders by the kinds of GetDefaultFolder (Outlook's OlDefaultFolders),
// as EWS names them (DistinguishedFolderId).
const char* distinguishedIdOf(int32_t kind) {
    // A kind not listed gives nullptr, which GetDefaultFolder turns into InvalidArg before any
    // request is sent.
    switch (kind) {
        case dispid::kFolderDeletedItems:
            return "deleteditems";
        case dispid::kFolderSentMail:
            return "sentitems";
        case dispid::kFolderInbox:
            return "inbox";
        case dispid::kFolderCalendar:
            return "calendar";
        case dispid::kFolderContacts:
            return "contacts";
        case dispid::kFolderJournal:
            return "journal";
        case dispid::kFolderNotes:
            return "notes";
        case dispid::kFolderTasks:
            return "tasks";
        case dispid::kFolderDrafts:
            return "drafts";
        case dispid::kFolderJunk:
            return "junkemail";
        default:
            return nullptr;
    }
}

// The mailbox and the scratch store its items are built in.
struct Context {
    // mailbox is the first member, so the logon runs, and may throw, before any scratch file is
    // made.
    explicit Context(Settings settings) : mailbox(std::move(settings)) {
        // The counter is shared by every Context in the process, so two stores open at once get
        // different scratch paths.
        static std::atomic<int> serial{0};
        scratchPath = base::privateTempPath("exchange-items-" + std::to_string(++serial) + ".pst");
        // A file left at that path is removed so that create starts from an empty store.
        std::remove(scratchPath.c_str());
        pst::StoreOptions options;
        options.autoCommitInterval = 0;
        scratch = pst::PstStore::create(scratchPath, "Exchange items", options);
        scratchFolder = scratch->ipmSubtree();
    }
    ~Context() {
        // The store is released before its file is removed, since the file stays open while
        // scratch holds it.
        scratch.reset();
        std::remove(scratchPath.c_str());
    }
    Mailbox mailbox;
    std::string scratchPath;
    std::shared_ptr<pst::PstStore> scratch;
    pst::Nid scratchFolder = 0;
};
using ContextPtr = std::shared_ptr<Context>;

// The Notes document the next item of a folder comes from, as BeginSourceItem named it.
struct SourceDocument {
    std::string unid;
    int32_t noteId = 0;
    std::string folder;
};

// Takes an RdoMail's content and, on Save, queues it in the mailbox; imported must run before
// save, or mime_ is still empty when the request is built.
class MailboxSink : public ItemSink {
public:
    MailboxSink(ContextPtr context, FolderEntry folder, SourceDocument source)
        : context_(std::move(context)), folder_(std::move(folder)), source_(std::move(source)) {}

    void imported(std::string_view rfc822, size_t attachments) override {
        mime_.assign(rfc822.begin(), rfc822.end());
        mimeAttachments_ = attachments;
    }
    void save(ItemProperties& item) override {
        // A second Save is refused. If add throws, saved_ stays false, so a later Save builds and
        // queues the item again.
        if (saved_)
            throw AutomationError(hr::kInvalidArg, "RDOMail.Save: the item is saved already");
        mailboxCall("RDOMail.Save", [&] {
            ItemRequest request =
                itemRequest(item, mime_, source_.unid, mimeAttachments_, folder_.folderClass);
            // The source captured when the sink was made is carried along so a refused item can be
            // reported by its folder and note ID.
            request.noteId = source_.noteId;
            request.sourceFolder = source_.folder;
            context_->mailbox.add(folder_.id, std::move(request));
            return 0;
        });
        saved_ = true;
    }

private:
    ContextPtr context_;
    FolderEntry folder_;
    SourceDocument source_;
    base::Bytes mime_;
    size_t mimeAttachments_ = 0;
    bool saved_ = false;
};

class ExchangeFolder;

class ExchangeItems : public DispatchObject {
public:
    ExchangeItems(ContextPtr context, FolderEntry folder, std::shared_ptr<SourceDocument> next)
        : DispatchObject("RDOItems") {
        // Each Add moves out the SourceDocument set by the last BeginSourceItem and clears the
        // shared copy, so a source applies to one new item only; with no BeginSourceItem since the
        // last Add the sink gets an empty source. A missing or empty class becomes IPM.Note.
        addMethod(dispid::kAdd, "Add", 0, 1, [=](Args a) {
            std::string cls = a[0].isMissing() ? "IPM.Note" : textArg(a[0], "the message class");
            if (cls.empty()) cls = "IPM.Note";
            auto sink = std::make_shared<MailboxSink>(context, folder, std::move(*next));
            *next = {};
            return Variant::dispatch(
                std::make_shared<RdoMail>(context->scratch, context->scratchFolder, cls, sink));
        });
    }
};

DispatchPtr folderObject(ContextPtr context, FolderEntry entry);

class ExchangeFolders : public DispatchObject {
public:
    ExchangeFolders(ContextPtr context, std::string parentId)
        : DispatchObject("RDOFolders"),
          context_(std::move(context)),
          parentId_(std::move(parentId)) {
        addProperty(dispid::kCount, "Count",
                    [this](Args) { return Variant::i4(int32_t(list().size())); });
        // A text argument is looked up by name, without regard to ASCII case; anything else is
        // read as a 1-based position, so Item(1) returns all[0], and 0 or a number past the end
        // raises BadIndex.
        addProperty(dispid::kItem, "Item", [this](Args a) {
            if (a.size() != 1)
                throw AutomationError(hr::kBadParamCount, "RDOFolders.Item: one index or name");
            const std::vector<FolderEntry>& all = list();
            if (a[0].type() == VarType::Bstr) {
                for (const FolderEntry& f : all)
                    if (sameName(f.name, a[0].asBstr()))
                        return Variant::dispatch(folderObject(context_, f));
                throw AutomationError(hr::kMapiNotFound,
                                      "RDOFolders.Item: no folder \"" + a[0].asBstr() + "\"");
            }
            int32_t i = a[0].asI4();
            if (i < 1 || size_t(i) > all.size())
                throw AutomationError(hr::kBadIndex,
                                      "RDOFolders.Item: no folder " + std::to_string(i));
            return Variant::dispatch(folderObject(context_, all[size_t(i - 1)]));
        });
        addMethod(dispid::kGetFirst, "GetFirst", 0, 0, [this](Args) {
            // GetFirst drops the cached list, so each enumeration reads the subfolders from the
            // mailbox again; Count and Item go on using whatever list is cached.
            list_.reset();
            next_ = 0;
            return at(next_++);
        });
        addMethod(dispid::kGetNext, "GetNext", 0, 0, [this](Args) { return at(next_++); });
        addMethod(dispid::kAdd, "Add", 1, 2, [this](Args a) {
            std::string name = textArg(a[0], "RDOFolders.Add: the folder name");
            std::string cls = a[1].isMissing() ? "IPF.Note" : textArg(a[1], "the folder class");
            if (name.empty())
                throw AutomationError(hr::kInvalidArg, "RDOFolders.Add: empty folder name");
            // Exchange keeps one folder of a name, without regard to case: a folder whose name
            // differs only in case is that folder, and is handed back as Outlook's own Exchange
            // store would find it.
            for (const FolderEntry& f : list())
                if (sameName(f.name, name)) {
                    // An exact-case name is a collision; a name differing only in case hands back
                    // the folder already there.
                    if (f.name == name)
                        throw AutomationError(hr::kMapiCollision, "RDOFolders.Add: a folder \"" +
                                                                      name + "\" exists already");
                    return Variant::dispatch(folderObject(context_, f));
                }
            FolderEntry made = mailboxCall("RDOFolders.Add", [&] {
                return context_->mailbox.createFolder(parentId_, name, cls);
            });
            // list() above has filled list_, so it is not null here. createFolder may return a
            // folder already in the mailbox, possibly one made since the list was read; comparing
            // ids keeps it from being listed twice.
            bool listed = false;
            for (const FolderEntry& f : *list_) listed |= f.id == made.id;
            if (!listed) list_->push_back(made);
            return Variant::dispatch(folderObject(context_, made));
        });
    }

private:
    // Read from the mailbox once and kept until GetFirst resets it.
    const std::vector<FolderEntry>& list() {
        if (!list_)
            list_ = mailboxCall("RDOFolders", [&] {
                return std::make_shared<std::vector<FolderEntry>>(
                    context_->mailbox.subfolders(parentId_));
            });
        return *list_;
    }
    Variant at(size_t index) {
        const std::vector<FolderEntry>& all = list();
        // An index past the end gives an empty Variant, which ends a GetNext loop.
        return index < all.size() ? Variant::dispatch(folderObject(context_, all[index]))
                                  : Variant();
    }

    ContextPtr context_;
    std::string parentId_;
    std::shared_ptr<std::vector<FolderEntry>> list_;
    size_t next_ = 0;
};

class ExchangeFolder : public DispatchObject {
public:
    ExchangeFolder(ContextPtr context, FolderEntry entry) : DispatchObject("RDOFolder") {
        // One SourceDocument per folder object, shared with every Items collection it hands out;
        // another folder object for the same folder has its own, so BeginSourceItem and the
        // Items.Add it prepares must go through the same folder object.
        auto next = std::make_shared<SourceDocument>();
        addProperty(dispid::kName, "Name", [entry](Args) { return Variant::bstr(entry.name); });
        addProperty(dispid::kFolders, "Folders", [=](Args) {
            return Variant::dispatch(std::make_shared<ExchangeFolders>(context, entry.id));
        });
        addProperty(dispid::kItems, "Items", [=](Args) {
            return Variant::dispatch(std::make_shared<ExchangeItems>(context, entry, next));
        });
        addProperty(dispid::kFolderClass, "DefaultMessageClass",
                    [entry](Args) { return Variant::bstr(entry.folderClass); });
        // Items are sent in batches by the mailbox; saving the folder after every item costs
        // nothing.
        addMethod(dispid::kSave, "Save", 0, 0, [](Args) { return Variant(); });
        addMethod(dispid::kBeginSourceItem, "BeginSourceItem", 1, 3, [=](Args a) {
            std::string unid = textArg(a[0], "RDOFolder.BeginSourceItem: the UNID");
            // True means the item is in the folder already: next stays cleared and the next Add
            // carries no source. Otherwise the UNID, the optional note ID and the optional folder
            // name wait for the next Add.
            bool there = mailboxCall("RDOFolder.BeginSourceItem",
                                     [&] { return context->mailbox.contains(entry.id, unid); });
            *next = {};
            if (!there) {
                next->unid = unid;
                if (!a[1].isMissing()) next->noteId = a[1].asI4();
                if (!a[2].isMissing())
                    next->folder = textArg(a[2], "RDOFolder.BeginSourceItem: the folder");
            }
            return Variant::boolean(there);
        });
    }
};

DispatchPtr folderObject(ContextPtr context, FolderEntry entry) {
    return std::make_shared<ExchangeFolder>(std::move(context), std::move(entry));
}

std::string codesText(const std::map<std::string, long>& codes) {
    std::string out;
    // The map's order gives the order of the text: {"X": 2, "Y": 1} becomes "X: 2; Y: 1"; an empty
    // map gives "".
    for (const auto& [code, n] : codes) {
        if (!out.empty()) out += "; ";
        out += code + ": " + std::to_string(n);
    }
    return out;
}

// One line per refused item: folder, note ID, subject, code, separated by tabs.
std::string refusedItemsText(const WriteReport& report) {
    // Tabs and line breaks inside a field become spaces, so each item stays one line of exactly
    // four fields.
    auto field = [](std::string text) {
        for (char& c : text)
            if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        return text;
    };
    std::string out;
    for (const WriteReport::RefusedItem& i : report.refusedItems)
        out += field(i.sourceFolder) + '\t' + std::to_string(i.noteId) + '\t' + field(i.subject) +
               '\t' + field(i.code) + '\n';
    return out;
}

class ExchangeStore : public DispatchObject {
public:
    explicit ExchangeStore(ContextPtr context) : DispatchObject("RDOExchangeMailboxStore") {
        addProperty(dispid::kName, "Name", [context](Args) {
            return Variant::bstr("Mailbox - " + context->mailbox.user());
        });
        addProperty(dispid::kIpmRootFolder, "IPMRootFolder", [context](Args) {
            return Variant::dispatch(folderObject(context, context->mailbox.root()));
        });
        addMethod(dispid::kGetDefaultFolder, "GetDefaultFolder", 1, 1, [context](Args a) {
            const char* id = distinguishedIdOf(a[0].asI4());
            if (!id)
                throw AutomationError(hr::kInvalidArg,
                                      "RDOExchangeMailboxStore.GetDefaultFolder: no default folder "
                                      "of kind " + std::to_string(a[0].asI4()));
            FolderEntry f = mailboxCall("RDOExchangeMailboxStore.GetDefaultFolder",
                                        [&] { return context->mailbox.defaultFolder(id); });
            return Variant::dispatch(folderObject(context, f));
        });
        addProperty(dispid::kAuthScheme, "AuthScheme", [context](Args) {
            return Variant::bstr(context->mailbox.authScheme());
        });
        // Sends what is queued; the counters below include every item only after this.
        addMethod(dispid::kSave, "Save", 0, 0, [context](Args) {
            mailboxCall("RDOExchangeMailboxStore.Save", [&] {
                context->mailbox.flush();
                return 0;
            });
            return Variant();
        });
        addMethod(dispid::kAbort, "Abort", 0, 0, [context](Args) {
            // Only asks the mailbox to stop; nothing is flushed, and the queued batch is sent by a
            // later Save.
            context->mailbox.requestStop();
            return Variant();
        });
        // The lambda returns the report by value, so each property read copies it and sees the
        // counts as they are at that read.
        auto report = [context] { return context->mailbox.report(); };
        // The long counts are cast to int32 for the automation value.
        addProperty(dispid::kItemsCreated, "ItemsCreated",
                    [report](Args) { return Variant::i4(int32_t(report().created)); });
        addProperty(dispid::kItemsRefused, "ItemsRefused",
                    [report](Args) { return Variant::i4(int32_t(report().refused)); });
        addProperty(dispid::kItemsLost, "ItemsLost",
                    [report](Args) { return Variant::i4(int32_t(report().lost)); });
        addProperty(dispid::kRefusedCodes, "RefusedCodes",
                    [report](Args) { return Variant::bstr(codesText(report().refusedCodes)); });
        addProperty(dispid::kRefusedItems, "RefusedItems",
                    [report](Args) { return Variant::bstr(refusedItemsText(report())); });
        addProperty(dispid::kWriteFailure, "WriteFailure",
                    [report](Args) { return Variant::bstr(report().failure); });
        addProperty(dispid::kRequests, "Requests",
                    [context](Args) { return Variant::i4(int32_t(context->mailbox.requests())); });
    }
};

}  // namespace

// Logon errors go through raise; invalid_argument maps to InvalidArg and a PstError from making
// the scratch store to MAPI_E_DISK_ERROR, each message prefixed with the automation call's name.
DispatchPtr openExchangeStore(Settings settings) {
    ContextPtr context;
    try {
        context = std::make_shared<Context>(std::move(settings));
    } catch (const EwsError& e) {
        raise("RDOSession.LogonExchangeMailbox", e);
    } catch (const std::invalid_argument& e) {
        throw AutomationError(hr::kInvalidArg,
                              std::string("RDOSession.LogonExchangeMailbox: ") + e.what());
    } catch (const pst::PstError& e) {
        throw AutomationError(hr::kMapiDiskError,
                              std::string("RDOSession.LogonExchangeMailbox: ") + e.what());
    }
    return std::make_shared<ExchangeStore>(std::move(context));
}

}  // namespace outlook::ews
