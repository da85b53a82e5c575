#include "save/folder_saver.h"

#include <cstdio>
#include <optional>

#include "notes/fields.h"
#include "preview/body_export.h"
#include "save/item_creators.h"
#include "save/item_dispids.h"
#include "save/mail_transfer.h"
#include "save/mime_mail.h"

namespace save {

using outlook::DispatchPtr;

namespace {

std::string itemText(int index, int count) {
    char text[64];
    std::snprintf(text, sizeof text, "Saving Item %d of %d ...", index, count);
    return text;
}

DispatchPtr folderItems(const DispatchPtr& folder) {
    if (!folder) return nullptr;
    try {
        outlook::Variant items = outlook::getProperty(folder, folder->idOfName("Items"));
        return items.type() == outlook::VarType::Dispatch ? items.asDispatch() : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The folder's BeginSourceItem member, when it has one.
std::optional<outlook::DispId> sourceItemMember(const DispatchPtr& folder) {
    if (!folder) return std::nullopt;
    try {
        return folder->idOfName("BeginSourceItem");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The folder's item list, as the transfers see it, keeping the item its last Add made: the
// item a document became, whose entry ID a later listing of the document copies.
class AddedItemTap : public outlook::IDispatchLike {
public:
    explicit AddedItemTap(DispatchPtr items) : items_(std::move(items)) {}
    outlook::Variant invoke(outlook::DispId id, outlook::DispatchFlags flags,
                            std::span<const outlook::Variant> args) override {
        outlook::Variant result = items_->invoke(id, flags, args);
        if (id == dispid::kAddItem && flags == outlook::DispatchFlags::Method &&
            result.type() == outlook::VarType::Dispatch)
            added = result.asDispatch();
        return result;
    }
    outlook::DispId idOfName(std::string_view name) const override {
        return items_->idOfName(name);
    }
    std::string typeName() const override { return items_->typeName(); }

    DispatchPtr added;

private:
    DispatchPtr items_;
};

void closeDocument(LNDocument& document) {
    try {
        document.Close();
    } catch (LNSTATUS) {
    }
}

}  // namespace

void saveTargetFolder(const DispatchPtr& folder) {
    if (!folder) return;
    try {
        outlook::callMethod(folder, folder->idOfName("Save"));
    } catch (const std::exception&) {
    }
}

int CFolderSaver::saveFolder(const notes::FolderPath& path) {
    DispatchPtr folder;
    int result = 0;
    try {
        if (openTargetFolder) folder = openTargetFolder(path);
        result = saveSourceFolder(path, folder);
    } catch (...) {
        result = 0;
    }
    saveTargetFolder(folder);
    return result;
}

int CFolderSaver::saveSourceFolder(std::string path, const DispatchPtr& folder) {
    if (path.empty()) return 0;
    if (path.back() == '\\') path.pop_back();
    notes::NotesReader& r = *reader;
    bool opened = false;
    try {
        LNString name = notes::toNotes(path);
        if (!r.database.ViewFolderExists(name)) return 1;
        r.database.GetViewFolder(name, &r.currentFolder);
        r.currentFolder.Open(0);
        opened = true;
        if (notes::toWide(r.currentFolder.GetName()) == path) {
            saveItems(path, folder);
            saveTargetFolder(folder);
        }
        opened = false;
        r.currentFolder.Close();
        return 1;
    } catch (LNSTATUS) {
        r.lastError = "Error while parsing folders";
    } catch (const std::exception& e) {
        // Only Notes statuses were caught here once: anything else left the view open.
        r.lastError = std::string("Error while parsing folders: ") + e.what();
    }
    if (opened) {
        try {
            r.currentFolder.Close();
        } catch (LNSTATUS) {
        }
    }
    return 0;
}

void CFolderSaver::forgetWrittenItems() {
    firstWrites_ = {};
    writtenIds_ = {};
    firstFailures_ = {};
    copyStorePath_.clear();
}

DispatchPtr CFolderSaver::copyingStore(const DispatchPtr& folder) {
    if (!folder) return nullptr;
    try {
        DispatchPtr store =
            outlook::getProperty(folder, folder->idOfName("Store")).asDispatch();
        store->idOfName("GetMessageFromID");
        std::string path = outlook::getProperty(store, store->idOfName("PstPath")).asBstr();
        if (path != copyStorePath_) {
            forgetWrittenItems();
            copyStorePath_ = path;
        }
        return store;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void CFolderSaver::rememberWrite(NOTEID noteId, const DispatchPtr& item) {
    std::string entryId;
    try {
        item->idOfName("CopyTo");
        entryId = outlook::getProperty(item, item->idOfName("EntryID")).asBstr();
    } catch (const std::exception&) {
        return;
    }
    if (entryId.empty()) return;
    if (firstWrites_.try_emplace(noteId, FirstWrite{uint32_t(writtenIds_.size()),
                                                    uint32_t(entryId.size())})
            .second)
        writtenIds_ += entryId;
}

void CFolderSaver::rememberFailure(NOTEID noteId, const std::string& subject,
                                   const std::string& reason) {
    if (firstWrites_.try_emplace(noteId, FirstWrite{uint32_t(firstFailures_.size()), 0}).second)
        firstFailures_.push_back({subject, reason});
}

bool CFolderSaver::copyWritten(const std::string& path, const DispatchPtr& folder,
                               NOTEID noteId, const FirstWrite& first) {
    if (first.size == 0) {
        const FirstFailure& f = firstFailures_[first.at];
        lastItemError = f.reason;
        failedItems.push_back({path, noteId, f.subject, f.reason});
        return false;
    }
    try {
        outlook::Variant entryId = outlook::Variant::bstr(writtenIds_.substr(first.at, first.size));
        DispatchPtr written =
            outlook::callMethod(copyStore_, copyStore_->idOfName("GetMessageFromID"), {entryId})
                .asDispatch();
        outlook::callMethod(written, written->idOfName("CopyTo"),
                            {outlook::Variant::dispatch(folder)});
    } catch (const std::exception& e) {
        lastItemError = e.what();
        failedItems.push_back({path, noteId, "", e.what()});
        return false;
    }
    ++counts.copied;
    return true;
}

void CFolderSaver::saveItems(const std::string& path, const DispatchPtr& folder) {
    notes::NotesReader& r = *reader;
    const LNINT count = r.currentFolder.GetEntryCount();
    if (r.stopRequested) {
        stoppedEarly = stoppedEarly || count > 0;
        return;
    }
    if (r.itemProgressB) r.itemProgressB->setPosition(0);
    DispatchPtr items = folderItems(folder);
    const std::optional<outlook::DispId> beginSource = sourceItemMember(folder);
    // A target that checks every source document per folder (an Exchange mailbox) writes each
    // listing of it.
    copyStore_ = beginSource ? nullptr : copyingStore(folder);
    for (LNINT i = 0; i < count; ++i) {
        if (!r.stopRequested && beforeItem) beforeItem();
        if (r.stopRequested) {
            stoppedEarly = true;
            break;
        }
        if (r.itemProgressA) {
            r.itemProgressA->setText(itemText(int(i + 1), int(count)));
            r.itemProgressA->setPosition(int((i + 1) * 100 / count));
        }
        if (r.itemProgressB) r.itemProgressB->setPosition(0);
        bool skipped = false;
        if (transferOne(path, folder, beginSource, items, i, skipped))
            ++(skipped ? counts.skipped : counts.written);
        else
            ++counts.failed;
        saveTargetFolder(folder);
        if (r.itemProgressB) r.itemProgressB->setPosition(100);
    }
    copyStore_ = nullptr;
}

// A document that cannot be fetched or opened counts as failed too: it is missing in the
// target, and the report must say so.
bool CFolderSaver::transferOne(const std::string& path, const DispatchPtr& folder,
                               std::optional<outlook::DispId> beginSource, const DispatchPtr& items,
                               LNINT index, bool& skipped) {
    notes::NotesReader& r = *reader;
    LNDocument document;
    auto fail = [&](NOTEID noteId, std::string subject, std::string reason) {
        lastItemError = reason;
        failedItems.push_back({path, noteId, std::move(subject), std::move(reason)});
        return false;
    };
    try {
        LNVFEntry entry = r.currentFolder[index];
        // A document this store has from an earlier listing is not read again.
        if (copyStore_) {
            auto first = firstWrites_.find(entry.GetNoteID());
            if (first != firstWrites_.end())
                return copyWritten(path, folder, first->first, first->second);
        }
        if (entry.GetDocument(&document) != LNNOERROR || document.Open(0) != LNNOERROR)
            return fail(entry.GetNoteID(), "",
                        "entry " + std::to_string(index + 1) + " cannot be opened");
    } catch (LNSTATUS status) {
        return fail(0, "", "entry " + std::to_string(index + 1) + ": " + LNGetErrorMessage(status));
    }
    // A target that keeps the source UNID with every item (an Exchange mailbox) is told which
    // document comes next, and says whether an earlier run saved it already: a second run into
    // the same mailbox goes on where the first one ended instead of writing items twice.
    if (beginSource) {
        try {
            std::string unid = notes::NotesReader::toWide(document.GetUniversalID());
            // The note ID and folder name the item, should the mailbox refuse it later.
            skipped = outlook::callMethod(folder, *beginSource,
                                          {outlook::Variant::bstr(unid),
                                           outlook::Variant::i4(int32_t(document.GetNoteID())),
                                           outlook::Variant::bstr(path)})
                          .asBool();
        } catch (const std::exception& e) {
            NOTEID noteId = document.GetNoteID();
            std::string subject = notes::readText("Subject", document);
            closeDocument(document);
            return fail(noteId, std::move(subject), e.what());
        }
        if (skipped) {
            closeDocument(document);
            return true;
        }
    }
    preview::BodyTriple body;
    std::optional<std::string> reason;
    std::shared_ptr<AddedItemTap> tap;
    if (copyStore_ && items) tap = std::make_shared<AddedItemTap>(items);
    const DispatchPtr target = tap ? DispatchPtr(tap) : items;
    try {
        const notes::ItemKind kind = notes::itemKindOf(document);
        // A mail kept as MIME brings its bodies in its own MIME, which the import reads: the
        // plain text the body export would parse out of the whole entity goes unused.
        if (kind != notes::kMail || !hasMimeBody(document))
            preview::exportBody(r, document, body, 0);
        switch (kind) {
            case notes::kMail:
                transferMail(r, target, document, body.rtfAvailable, body.rtfText, body.plainText);
                break;
            case notes::kCalendar:
                createAppointment(r, target, document, body.rtfAvailable, body.rtfText,
                                  body.plainText);
                break;
            case notes::kContact:
                createContact(r, target, document, body.rtfAvailable, body.rtfText,
                              body.plainText);
                break;
            case notes::kTask:
                createTask(r, target, document, body.rtfAvailable, body.rtfText, body.plainText);
                break;
            case notes::kJournal:
                createJournal(r, target, document, body.rtfAvailable, body.rtfText,
                              body.plainText);
                break;
            default:
                break;
        }
    } catch (LNSTATUS status) {
        reason = LNGetErrorMessage(status);
    } catch (const std::exception& e) {
        reason = e.what();
    }
    NOTEID noteId = 0;
    try {
        noteId = document.GetNoteID();
    } catch (LNSTATUS) {
    }
    if (reason) {
        std::string subject = notes::readText("Subject", document);
        if (copyStore_ && noteId) rememberFailure(noteId, subject, *reason);
        fail(noteId, std::move(subject), *reason);
    } else if (tap && tap->added && noteId) {
        rememberWrite(noteId, tap->added);
    }
    closeDocument(document);
    return !reason;
}

}  // namespace save
