#include "platform/outlook/ews/ews_mailbox.h"

#include <libxml/tree.h>

#include <cstdlib>
#include <optional>

#include "platform/outlook/ews/ews_xml.h"

namespace outlook::ews {

namespace {

constexpr int kPageSize = 500;
// Pages of one listing at most: a server that ignores Offset and always says there is more
// would otherwise be asked forever. 2,000 pages of 500 are a million entries.
constexpr int kMaxPages = 2000;

// The response messages of an answer, in request order. MS-OXWSCDATA 2.2.4.66
std::vector<xmlNode*> responseMessages(const XmlDoc& doc) {
    xmlNode* list = descendant(doc.root(), kMessagesNs, "ResponseMessages");
    if (!list) throw EwsError(EwsError::Kind::Server, "", "the answer holds no response messages");
    std::vector<xmlNode*> out;
    for (xmlNode* n = list->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) out.push_back(n);
    return out;
}

bool succeeded(xmlNode* message) {
    return attribute(message, "ResponseClass") != "Error";
}

std::string responseCode(xmlNode* message) {
    return responseCodeOf(message);
}

// The single response message of a one-part request; an error in it throws.
xmlNode* onlyMessage(const XmlDoc& doc, const char* what) {
    std::vector<xmlNode*> all = responseMessages(doc);
    if (all.empty())
        throw EwsError(EwsError::Kind::Server, "", std::string(what) + ": empty answer");
    if (!succeeded(all[0])) {
        std::string code = responseCode(all[0]);
        throw EwsError(EwsError::Kind::Server, code,
                       std::string(what) + ": " + code + " " +
                           textOf(child(all[0], kMessagesNs, "MessageText")));
    }
    return all[0];
}

std::chrono::milliseconds backOffOf(xmlNode* answer) {
    return EwsClient::backOffOf(child(answer, kMessagesNs, "MessageXml"));
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

FolderEntry folderOf(xmlNode* folder) {
    FolderEntry f;
    f.id = attribute(child(folder, kTypesNs, "FolderId"), "Id");
    f.name = textOf(child(folder, kTypesNs, "DisplayName"));
    f.folderClass = textOf(child(folder, kTypesNs, "FolderClass"));
    return f;
}

std::string folderIdElement(const std::string& id) {
    return "<t:FolderId Id=\"" + escaped(id) + "\"/>";
}

}  // namespace

Mailbox::Mailbox(Settings settings) : client_(std::move(settings)) {
    XmlDoc doc(call(
        "<m:GetFolder><m:FolderShape><t:BaseShape>IdOnly</t:BaseShape><t:AdditionalProperties>"
        "<t:FieldURI FieldURI=\"folder:DisplayName\"/></t:AdditionalProperties></m:FolderShape>"
        "<m:FolderIds><t:DistinguishedFolderId "
        "Id=\"msgfolderroot\"/></m:FolderIds></m:GetFolder>"));
    xmlNode* message = onlyMessage(doc, "GetFolder");
    xmlNode* folder = descendant(message, kTypesNs, "FolderId");
    if (!folder) throw EwsError(EwsError::Kind::Server, "", "GetFolder: no folder in the answer");
    root_ = folderOf(folder->parent);
}

FolderEntry Mailbox::defaultFolder(const std::string& distinguishedId) {
    if (auto known = defaults_.find(distinguishedId); known != defaults_.end())
        return known->second;
    XmlDoc doc(call(
        "<m:GetFolder><m:FolderShape><t:BaseShape>IdOnly</t:BaseShape><t:AdditionalProperties>"
        "<t:FieldURI FieldURI=\"folder:DisplayName\"/><t:FieldURI "
        "FieldURI=\"folder:FolderClass\"/></t:AdditionalProperties></m:FolderShape>"
        "<m:FolderIds><t:DistinguishedFolderId Id=\"" +
        escaped(distinguishedId) + "\"/></m:FolderIds></m:GetFolder>"));
    xmlNode* id = descendant(onlyMessage(doc, "GetFolder"), kTypesNs, "FolderId");
    if (!id) throw EwsError(EwsError::Kind::Server, "", "GetFolder: no folder in the answer");
    return defaults_[distinguishedId] = folderOf(id->parent);
}

std::vector<FolderEntry> Mailbox::subfolders(const std::string& parentId) {
    std::vector<FolderEntry> out;
    std::set<std::string> seen;
    for (int offset = 0, pages = 0; pages < kMaxPages; ++pages) {
        XmlDoc doc(call(
            "<m:FindFolder Traversal=\"Shallow\"><m:FolderShape><t:BaseShape>IdOnly</t:BaseShape>"
            "<t:AdditionalProperties><t:FieldURI FieldURI=\"folder:DisplayName\"/>"
            "<t:FieldURI FieldURI=\"folder:FolderClass\"/></t:AdditionalProperties></m:FolderShape>"
            "<m:IndexedPageFolderView MaxEntriesReturned=\"" +
            std::to_string(kPageSize) + "\" Offset=\"" + std::to_string(offset) +
            "\" BasePoint=\"Beginning\"/>"
            "<m:ParentFolderIds>" +
            folderIdElement(parentId) + "</m:ParentFolderIds></m:FindFolder>"));
        xmlNode* root = child(onlyMessage(doc, "FindFolder"), kMessagesNs, "RootFolder");
        int n = 0, fresh = 0;
        xmlNode* folders = child(root, kTypesNs, "Folders");
        for (xmlNode* f = folders ? folders->children : nullptr; f; f = f->next) {
            if (f->type != XML_ELEMENT_NODE) continue;
            ++n;
            FolderEntry entry = folderOf(f);
            if (seen.insert(entry.id).second) {
                ++fresh;
                out.push_back(std::move(entry));
            }
        }
        // A page of nothing new ends the listing, whatever the server says of the rest.
        if (attribute(root, "IncludesLastItemInRange") != "false" || fresh == 0) break;
        offset += n;
    }
    return out;
}

FolderEntry Mailbox::createFolder(const std::string& parentId, const std::string& name,
                                  const std::string& folderClass) {
    XmlDoc doc(call("<m:CreateFolder><m:ParentFolderId>" + folderIdElement(parentId) +
                    "</m:ParentFolderId><m:Folders><t:Folder><t:FolderClass>" +
                    escaped(folderClass) + "</t:FolderClass><t:DisplayName>" + escaped(name) +
                    "</t:DisplayName></t:Folder></m:Folders></m:CreateFolder>"));
    std::vector<xmlNode*> all = responseMessages(doc);
    if (!all.empty() && !succeeded(all[0]) && responseCode(all[0]) == "ErrorFolderExists") {
        // The folder is there (under a name that differs in case, or made since the parent was
        // listed): that one is used.
        for (FolderEntry& f : subfolders(parentId))
            if (lower(f.name) == lower(name)) return f;
    }
    xmlNode* id = descendant(onlyMessage(doc, "CreateFolder"), kTypesNs, "FolderId");
    if (!id) throw EwsError(EwsError::Kind::Server, "", "CreateFolder: no folder in the answer");
    unids_[attribute(id, "Id")];  // a new folder holds nothing
    return {attribute(id, "Id"), name, folderClass};
}

bool Mailbox::contains(const std::string& folderId, const std::string& unid) {
    auto known = unids_.find(folderId);
    if (known == unids_.end()) {
        std::set<std::string> found, ids;
        for (int offset = 0, pages = 0; pages < kMaxPages; ++pages) {
            XmlDoc doc(call(
                "<m:FindItem Traversal=\"Shallow\"><m:ItemShape><t:BaseShape>IdOnly</t:BaseShape>"
                "<t:AdditionalProperties>" +
                sourceUnidFieldUri() +
                "</t:AdditionalProperties>"
                "</m:ItemShape><m:IndexedPageItemView MaxEntriesReturned=\"" +
                std::to_string(kPageSize) + "\" Offset=\"" + std::to_string(offset) +
                "\" BasePoint=\"Beginning\"/><m:ParentFolderIds>" + folderIdElement(folderId) +
                "</m:ParentFolderIds></m:FindItem>"));
            xmlNode* root = child(onlyMessage(doc, "FindItem"), kMessagesNs, "RootFolder");
            xmlNode* items = child(root, kTypesNs, "Items");
            int n = 0, fresh = 0;
            for (xmlNode* item = items ? items->children : nullptr; item; item = item->next) {
                if (item->type != XML_ELEMENT_NODE) continue;
                ++n;
                if (!ids.insert(attribute(child(item, kTypesNs, "ItemId"), "Id")).second) continue;
                ++fresh;
                if (xmlNode* p = child(item, kTypesNs, "ExtendedProperty"))
                    found.insert(textOf(child(p, kTypesNs, "Value")));
            }
            // A page of nothing new ends the listing, whatever the server says of the rest.
            if (attribute(root, "IncludesLastItemInRange") != "false" || fresh == 0) break;
            offset += n;
        }
        known = unids_.emplace(folderId, std::move(found)).first;
    }
    return known->second.count(unid) != 0;
}

// A lost connection, a refused login or a server that stays busy ends the mailbox's work: what
// follows fails at once, and the file that is being written fails with the first reason.
std::string Mailbox::call(const std::string& body) {
    if (!report_.failure.empty()) throw EwsError(EwsError::Kind::Connection, "", report_.failure);
    try {
        return client_.call(body);
    } catch (const EwsError& e) {
        // A stop is no failure of the mailbox: the run ends, and a later one goes on.
        if (e.kind() != EwsError::Kind::Server && e.kind() != EwsError::Kind::Stopped) fail(e, 0);
        throw;
    }
}

void Mailbox::fail(const EwsError& e, long unsent) {
    report_.lost += unsent;
    if (report_.failure.empty()) report_.failure = e.what();
}

void Mailbox::notWritten(const std::string& folderId, const std::vector<ItemRequest>& items) {
    report_.lost += long(items.size());
    for (const ItemRequest& i : items) unids_[folderId].erase(i.unid);
}

void Mailbox::refuse(const std::string& folderId, const ItemRequest& item,
                     const std::string& code) {
    ++report_.refused;
    ++report_.refusedCodes[code];
    report_.refusedItems.push_back({item.sourceFolder, item.noteId, item.subject, code});
    unids_[folderId].erase(item.unid);
}

void Mailbox::add(const std::string& folderId, ItemRequest item) {
    if (!report_.failure.empty()) throw EwsError(EwsError::Kind::Connection, "", report_.failure);
    if (!pending_.items.empty() && pending_.folderId != folderId) flush();
    const Settings& s = client_.settings();
    if (!item.unid.empty()) unids_[folderId].insert(item.unid);
    pending_.folderId = folderId;
    pending_.bytes += item.bytes();
    pending_.items.push_back(std::move(item));
    if (pending_.items.size() >= s.batchItems || pending_.bytes >= s.batchBytes) {
        try {
            flush();
        } catch (const EwsError&) {
            // The batch, this item with it, is counted in the report, and the mailbox has
            // stopped taking items: the next Save fails, and so does the store's.
            if (report_.failure.empty()) throw;
        }
    }
}

void Mailbox::flush() {
    Pending batch = std::move(pending_);
    pending_ = {};
    if (!report_.failure.empty()) {
        report_.lost += long(batch.items.size());
        throw EwsError(EwsError::Kind::Connection, "", report_.failure);
    }
    if (!batch.items.empty()) send(batch.folderId, batch.items);
}

// Sends the items in one CreateItem; items the server was too busy for, or did not try because
// one before them failed (ErrorBatchProcessingStopped), are sent again after its back-off; the
// others are done (created or refused). A request the server refuses as a whole (too large, a
// fault) goes again in halves, down to the one item that is refused alone. A full mailbox
// (ErrorQuotaExceeded) ends the mailbox's work: nothing more fits.
void Mailbox::send(const std::string& folderId, std::vector<ItemRequest>& items) {
    for (int attempt = 1; !items.empty(); ++attempt) {
        // Calendar items with attendees are saved without sending invitations: the meeting
        // happened in Notes long ago.
        std::string body =
            "<m:CreateItem MessageDisposition=\"SaveOnly\" SendMeetingInvitations=\"SendToNone\">"
            "<m:SavedItemFolderId>" +
            folderIdElement(folderId) + "</m:SavedItemFolderId><m:Items>";
        size_t size = body.size();
        for (const ItemRequest& i : items) size += i.element.size();
        body.reserve(size + 40);
        for (const ItemRequest& i : items) body += i.element;
        body += "</m:Items></m:CreateItem>";
        std::vector<xmlNode*> answers;
        std::unique_ptr<XmlDoc> doc;
        try {
            doc = std::make_unique<XmlDoc>(call(body));
            answers = responseMessages(*doc);
        } catch (const EwsError& e) {
            if (e.kind() == EwsError::Kind::Server && !e.code().empty()) {
                if (items.size() > 1) {
                    // Each half goes alone: the item the server cannot take (too large for its
                    // limits, or with something it cannot read) is refused by itself.
                    std::vector<ItemRequest> second(
                        std::make_move_iterator(items.begin() + long(items.size() / 2)),
                        std::make_move_iterator(items.end()));
                    items.resize(items.size() / 2);
                    send(folderId, items);
                    send(folderId, second);
                    return;
                }
                refuse(folderId, items.front(), e.code());
                return;
            }
            if (e.kind() == EwsError::Kind::Stopped) {
                notWritten(folderId, items);
                return;
            }
            fail(e, long(items.size()));
            throw;
        } catch (const std::exception& e) {
            EwsError error(EwsError::Kind::Server, "", std::string("CreateItem: ") + e.what());
            fail(error, long(items.size()));
            throw error;
        }
        std::vector<ItemRequest> again;
        std::chrono::milliseconds backOff{-1};
        bool full = false;
        std::optional<EwsError> lostServer;  // an attachment's upload lost the server
        for (size_t i = 0; i < items.size(); ++i) {
            xmlNode* answer = i < answers.size() ? answers[i] : nullptr;
            std::string code = answer ? responseCode(answer) : "ErrorMissingResponse";
            if (full) {
                // Not tried after the quota error: not in the mailbox, for a later run.
                notWritten(folderId, {items[i]});
            } else if (answer && succeeded(answer)) {
                ++report_.created;
                xmlNode* id = descendant(answer, kTypesNs, "ItemId");
                if (!items[i].attachments.empty() && (!id || lostServer)) {
                    // Nothing to attach them to, or no server: they are missing, and the report
                    // says so.
                    report_.refusedCodes[id ? "attachment not sent" : "attachment ErrorMissingItemId"] +=
                        long(items[i].attachments.size());
                } else if (!items[i].attachments.empty()) {
                    try {
                        attach(attribute(id, "Id"), attribute(id, "ChangeKey"),
                               items[i].attachments);
                    } catch (const EwsError& e) {
                        lostServer = e;
                    }
                }
            } else if (lostServer && isRetryable(code)) {
                // Set aside to go again, but there is no server to send it to.
                notWritten(folderId, {items[i]});
            } else if (code == "ErrorQuotaExceeded") {
                refuse(folderId, items[i], code);
                full = true;
            } else if (isRetryable(code) && attempt < client_.settings().maxAttempts) {
                backOff = std::max(backOff, backOffOf(answer));
                again.push_back(std::move(items[i]));
            } else {
                refuse(folderId, items[i], code);
            }
        }
        if (lostServer) {
            // The items set aside to go again were not written either.
            notWritten(folderId, again);
            fail(*lostServer, 0);
            throw *lostServer;
        }
        if (full) {
            notWritten(folderId, again);
            EwsError e(EwsError::Kind::Full, "ErrorQuotaExceeded",
                       "the mailbox is full (ErrorQuotaExceeded)");
            fail(e, 0);
            throw e;
        }
        items = std::move(again);
        if (items.empty()) break;
        if (backOff < std::chrono::milliseconds(0))
            backOff = growingBackOff(attempt, client_.settings().maxBackOff);
        if (!client_.wait(backOff)) {
            notWritten(folderId, items);
            return;
        }
    }
}

// One request per attachment: these are the large ones, and together they could pass the
// server's request limit. Each answer gives the item's new change key for the next. An
// attachment the server refuses is counted, and the others go on.
void Mailbox::attach(const std::string& itemId, std::string changeKey,
                     const std::vector<std::string>& attachments) {
    for (const std::string& a : attachments) {
        std::string body = "<m:CreateAttachment><m:ParentItemId Id=\"" + escaped(itemId) + "\"";
        if (!changeKey.empty()) body += " ChangeKey=\"" + escaped(changeKey) + "\"";
        body += "/><m:Attachments>" + a + "</m:Attachments></m:CreateAttachment>";
        try {
            XmlDoc doc(call(body));
            for (xmlNode* answer : responseMessages(doc)) {
                if (!succeeded(answer))
                    ++report_.refusedCodes["attachment " + responseCode(answer)];
                else if (std::string key = attribute(descendant(answer, kTypesNs, "AttachmentId"),
                                                     "RootItemChangeKey");
                         !key.empty())
                    changeKey = key;
            }
        } catch (const EwsError& e) {
            if (e.kind() != EwsError::Kind::Server && e.kind() != EwsError::Kind::Stopped) throw;
            ++report_.refusedCodes["attachment " + (e.code().empty() ? "error" : e.code())];
        }
    }
}

}  // namespace outlook::ews
