#include "save/folder_saver.h"

#include <cstdio>
#include <optional>

#include "notes/fields.h"
#include "preview/body_export.h"
#include "save/item_creators.h"
#include "save/item_dispids.h"
#include "save/item_pipeline.h"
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

// The subject a plan sets, which names the item should writing it fail.
std::string subjectOf(const ItemPlan& plan) {
    for (const PlanStep& step : plan.steps)
        if (const PutStep* put = std::get_if<PutStep>(&step))
            if (put->id == dispid::kSubject && put->value.type() == outlook::VarType::Bstr)
                return put->value.asBstr();
    return {};
}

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
    listed_ = {};
    firstWrites_ = {};
    writtenIds_ = {};
    firstFailures_ = {};
    copyStorePath_.clear();
}

DispatchPtr CFolderSaver::copyingStore(const DispatchPtr& folder) {
    if (!folder) return nullptr;
    try {
        DispatchPtr store = outlook::getProperty(folder, folder->idOfName("Store")).asDispatch();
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
    if (firstWrites_
            .try_emplace(noteId, FirstWrite{uint32_t(writtenIds_.size()), uint32_t(entryId.size())})
            .second)
        writtenIds_ += entryId;
}

void CFolderSaver::rememberFailure(NOTEID noteId, const std::string& subject,
                                   const std::string& reason) {
    if (firstWrites_.try_emplace(noteId, FirstWrite{uint32_t(firstFailures_.size()), 0}).second)
        firstFailures_.push_back({subject, reason});
}

std::optional<std::string> CFolderSaver::copyWritten(QueuedItem& item, const DispatchPtr& folder) {
    auto first = firstWrites_.find(item.noteId);
    // Its first write left no item that can be copied (none of this store's do that).
    if (first == firstWrites_.end()) return "the item of its first listing cannot be copied";
    if (first->second.size == 0) {
        const FirstFailure& f = firstFailures_[first->second.at];
        item.subject = f.subject;
        return f.reason;
    }
    try {
        outlook::Variant entryId =
            outlook::Variant::bstr(writtenIds_.substr(first->second.at, first->second.size));
        DispatchPtr written =
            outlook::callMethod(copyStore_, copyStore_->idOfName("GetMessageFromID"), {entryId})
                .asDispatch();
        outlook::callMethod(written, written->idOfName("CopyTo"),
                            {outlook::Variant::dispatch(folder)});
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    ++counts.copied;
    return std::nullopt;
}

std::optional<std::string> CFolderSaver::writeItem(QueuedItem& item, const DispatchPtr& folder,
                                                   const DispatchPtr& items) {
    // What becomes of a document's first listing in a store that copies becomes of the others.
    const bool remember = copyStore_ && item.read && item.noteId;
    if (const ReadFailure* failure = std::get_if<ReadFailure>(&item.op)) {
        if (remember) rememberFailure(item.noteId, item.subject, failure->reason);
        return failure->reason;
    }
    if (std::holds_alternative<CopyOfWritten>(item.op)) return copyWritten(item, folder);
    try {
        DispatchPtr written = applyPlan(items, std::move(std::get<ItemPlan>(item.op)));
        if (remember) rememberWrite(item.noteId, written);
    } catch (const std::exception& e) {
        if (remember) rememberFailure(item.noteId, item.subject, e.what());
        return std::string(e.what());
    }
    return std::nullopt;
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
    // A target that keeps source UNIDs answers for each document before it is read, on this
    // thread; any other gets its items written on a thread of their own while the next
    // documents are read.
    std::optional<ItemPipeline> pipeline;
    if (!beginSource) {
        // A store that hands back and copies written items gets a copy of a document listed
        // again; an Exchange mailbox checks every listing against the source UNIDs instead.
        copyStore_ = copyingStore(folder);
        pipeline.emplace(folder,
                         [this, folder, items](QueuedItem& item) {
                             return writeItem(item, folder, items);
                         },
                         [this, &path](const QueuedItem& item,
                                       const std::optional<std::string>& reason) {
                             record(path, item, reason);
                         },
                         pipelineLimits);
        pipeline->beforeApply = beforeApply;
    }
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
        if (pipeline) {
            // The bodies are prepared here while the writing thread is the slower one, and
            // left to it otherwise.
            pipeline->push(readItem(i, pipeline->writerBehind()));
        } else {
            transferOne(path, folder, *beginSource, items, i);
            saveTargetFolder(folder);
        }
        if (r.itemProgressB) r.itemProgressB->setPosition(100);
    }
    if (pipeline) pipeline->finish();
    copyStore_ = nullptr;
}

void CFolderSaver::record(const std::string& path, const QueuedItem& item,
                          const std::optional<std::string>& reason) {
    if (!reason) {
        ++counts.written;
        return;
    }
    ++counts.failed;
    lastItemError = *reason;
    failedItems.push_back({path, item.noteId, item.subject, *reason});
}

// A document that cannot be fetched or opened counts as failed too: it is missing in the
// target, and the report must say so.
bool CFolderSaver::openEntry(LNINT index, LNDocument& document, QueuedItem& failed) {
    notes::NotesReader& r = *reader;
    try {
        LNVFEntry entry = r.currentFolder[index];
        // Known from the entry even when its document is gone.
        failed.noteId = entry.GetNoteID();
        // A document handed over before in this store is not read again.
        if (copyStore_ && listed_.count(failed.noteId)) {
            failed.op = CopyOfWritten{};
            return false;
        }
        if (entry.GetDocument(&document) == LNNOERROR && document.Open(0) == LNNOERROR)
            return true;
        failed.op = ReadFailure{"entry " + std::to_string(index + 1) + " cannot be opened"};
    } catch (LNSTATUS status) {
        failed.op =
            ReadFailure{"entry " + std::to_string(index + 1) + ": " + LNGetErrorMessage(status)};
    }
    return false;
}

QueuedItem CFolderSaver::readItem(LNINT index, bool prepareBodies) {
    QueuedItem item;
    LNDocument document;
    if (!openEntry(index, document, item)) return item;
    item.read = true;
    if (copyStore_) listed_.insert(item.noteId);
    compose(document, item, prepareBodies);
    closeDocument(document);
    return item;
}

void CFolderSaver::compose(LNDocument& document, QueuedItem& item, bool prepareBodies) {
    notes::NotesReader& r = *reader;
    preview::BodyTriple body;
    std::optional<std::string> reason;
    try {
        const notes::ItemKind kind = notes::itemKindOf(document);
        // A mail kept as MIME brings its bodies in its own MIME, which the import reads: the
        // plain text the body export would parse out of the whole entity goes unused.
        if (kind != notes::kMail || !hasMimeBody(document))
            preview::exportBody(r, document, body, 0);
        switch (kind) {
            case notes::kCalendar:
                item.op = composeAppointment(document, body.rtfAvailable, body.rtfText,
                                             body.plainText);
                break;
            case notes::kContact:
                item.op =
                    composeContact(document, body.rtfAvailable, body.rtfText, body.plainText);
                break;
            case notes::kTask:
                item.op = composeTask(document, body.rtfAvailable, body.rtfText, body.plainText);
                break;
            case notes::kJournal:
                item.op =
                    composeJournal(document, body.rtfAvailable, body.rtfText, body.plainText);
                break;
            default:
                item.op =
                    composeMail(document, body.rtfAvailable, body.rtfText, body.plainText);
                break;
        }
        if (prepareBodies) {
            prepareRtf(std::get<ItemPlan>(item.op));
            parseImports(std::get<ItemPlan>(item.op));
        }
    } catch (LNSTATUS status) {
        reason = LNGetErrorMessage(status);
    } catch (const std::exception& e) {
        reason = e.what();
    }
    // A failure report names the item by its note ID and subject.
    try {
        item.noteId = document.GetNoteID();
    } catch (LNSTATUS) {
    }
    if (reason) {
        item.subject = notes::readText("Subject", document);
        item.op = ReadFailure{*reason};
    } else if (const ItemPlan* plan = std::get_if<ItemPlan>(&item.op)) {
        item.subject = subjectOf(*plan);
    }
}

// The synchronous road: a target that keeps the source UNID with every item (an Exchange
// mailbox) is told which document comes next, and says whether an earlier run saved it
// already: a second run into the same mailbox goes on where the first one ended instead of
// writing items twice.
void CFolderSaver::transferOne(const std::string& path, const DispatchPtr& folder,
                               outlook::DispId beginSource, const DispatchPtr& items,
                               LNINT index) {
    QueuedItem item;
    LNDocument document;
    if (!openEntry(index, document, item))
        return record(path, item, std::get<ReadFailure>(item.op).reason);
    try {
        using outlook::Variant;
        std::string unid = notes::NotesReader::toWide(document.GetUniversalID());
        // The note ID and folder name the item, should the mailbox refuse it later.
        const bool skipped =
            outlook::callMethod(folder, beginSource,
                                {Variant::bstr(unid), Variant::i4(int32_t(document.GetNoteID())),
                                 Variant::bstr(path)})
                .asBool();
        if (skipped) {
            ++counts.skipped;
            closeDocument(document);
            return;
        }
    } catch (const std::exception& e) {
        item.noteId = document.GetNoteID();
        item.subject = notes::readText("Subject", document);
        closeDocument(document);
        return record(path, item, std::string(e.what()));
    }
    compose(document, item, false);
    closeDocument(document);
    record(path, item, writeItem(item, folder, items));
}

}  // namespace save
