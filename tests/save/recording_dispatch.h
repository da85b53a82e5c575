#pragma once
// A recording stand-in for the target objects: every call on an item, attachment list or
// folder lands in one shared log as a line ("0x40 put BSTR \"Bob/Acme\""), so that tests can
// compare exact call sequences. Items hand back what was put into them; Import and
// Attachments.Add read the file at the path they are given while it is there (Add also takes
// the content as a byte array).
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/outlook/dispatch.h"

namespace transfertest {

using outlook::DispatchFlags;
using outlook::DispatchPtr;
using outlook::DispId;
using outlook::Variant;

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Attached {
    std::string path, displayName, bytes;
    int type = 0, position = 0;
};

struct Recorded {
    std::string messageClass;
    std::vector<std::string> calls;  // every call on this item after Add, in order
    std::string importedEml;         // the message given to ImportText, or the file to Import
    std::vector<Attached> attachments;
    std::map<DispId, Variant> values;
    bool saved = false;
};

inline constexpr DispId kImportId = 0x7001;
inline constexpr DispId kImportTextId = 0x70000003;
inline constexpr DispId kItemsId = 0x7002;
inline constexpr DispId kFolderSaveId = 0x7003;

struct Log {
    std::vector<std::shared_ptr<Recorded>> items;
    int folderSaves = 0;
    // When set, a put of this DISPID fails with an automation error.
    DispId failingPut = -1;
    // What 0xB reads back after only 0x45 was set; the RTF text itself when empty.
    std::string rtfPlainText;
    bool failAttachmentAdd = false;
    int attachmentAddCalls = 0;
};

class FakeAttachments : public outlook::IDispatchLike {
public:
    FakeAttachments(std::shared_ptr<Log> log, std::shared_ptr<Recorded> item)
        : log_(std::move(log)), item_(std::move(item)) {}
    Variant invoke(DispId id, DispatchFlags flags, std::span<const Variant> args) override {
        if (id != 0x65 || flags != DispatchFlags::Method || args.size() != 4)
            throw outlook::AutomationError(0x80020003, "attachment list: unexpected call");
        ++log_->attachmentAddCalls;
        if (log_->failAttachmentAdd) throw outlook::AutomationError(0x80004005, "add failed");
        // The content comes as bytes, or as a file read while it is there.
        const bool inMemory = args[0].type() == outlook::VarType::ByteArray;
        Attached a{inMemory ? "" : args[0].asBstr(), args[3].asBstr(),
                   inMemory ? args[0].asByteArray() : fileBytes(args[0].asBstr()),
                   args[1].asI4(), args[2].asI4()};
        item_->attachments.push_back(a);
        return Variant();
    }
    DispId idOfName(std::string_view) const override { return 0x65; }
    std::string typeName() const override { return "FakeAttachments"; }

private:
    std::shared_ptr<Log> log_;
    std::shared_ptr<Recorded> item_;
};

class FakeItem : public outlook::IDispatchLike {
public:
    FakeItem(std::shared_ptr<Log> log, std::shared_ptr<Recorded> item)
        : log_(std::move(log)), item_(std::move(item)) {}
    Variant invoke(DispId id, DispatchFlags flags, std::span<const Variant> args) override {
        std::ostringstream line;
        line << "0x" << std::hex << std::uppercase << id << ' '
             << (flags == DispatchFlags::PropertyPut   ? "put"
                 : flags == DispatchFlags::PropertyGet ? "get"
                                                       : "call");
        for (const Variant& a : args) line << ' ' << outlook::describe(a);
        item_->calls.push_back(line.str());
        if (flags == DispatchFlags::PropertyPut) {
            if (id == log_->failingPut) throw outlook::AutomationError(0x80004005, "put failed");
            item_->values[id] = args.back();
            if (id == 0x45)
                item_->values[0xB] = Variant::bstr(
                    log_->rtfPlainText.empty() ? args.back().asBstr() : log_->rtfPlainText);
            return Variant();
        }
        if (id == kImportId) {
            item_->importedEml = fileBytes(args[0].asBstr());
            return Variant();
        }
        if (id == kImportTextId) {
            item_->importedEml = args[0].asBstr();
            return Variant();
        }
        if (id == 0x49)
            return Variant::dispatch(std::make_shared<FakeAttachments>(log_, item_));
        if (id == 0xB) {
            auto it = item_->values.find(0xB);
            return it == item_->values.end() ? Variant::bstr("") : it->second;
        }
        if (id == 0x6) {
            item_->saved = true;
            return Variant();
        }
        throw outlook::AutomationError(0x80020003, "item: unexpected call");
    }
    DispId idOfName(std::string_view name) const override {
        if (name == "Import") return kImportId;
        throw outlook::AutomationError(0x80020006, "unknown name");
    }
    std::string typeName() const override { return "FakeItem"; }

private:
    std::shared_ptr<Log> log_;
    std::shared_ptr<Recorded> item_;
};

class FakeItems : public outlook::IDispatchLike {
public:
    explicit FakeItems(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    Variant invoke(DispId id, DispatchFlags flags, std::span<const Variant> args) override {
        if (id != 0x4 || flags != DispatchFlags::Method || args.size() != 1)
            throw outlook::AutomationError(0x80020003, "item list: unexpected call");
        auto item = std::make_shared<Recorded>();
        item->messageClass = args[0].asBstr();
        log_->items.push_back(item);
        return Variant::dispatch(std::make_shared<FakeItem>(log_, item));
    }
    DispId idOfName(std::string_view) const override { return 0x4; }
    std::string typeName() const override { return "FakeItems"; }

private:
    std::shared_ptr<Log> log_;
};

class FakeFolder : public outlook::IDispatchLike {
public:
    explicit FakeFolder(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    Variant invoke(DispId id, DispatchFlags, std::span<const Variant>) override {
        if (id == kItemsId) return Variant::dispatch(std::make_shared<FakeItems>(log_));
        if (id == kFolderSaveId) {
            ++log_->folderSaves;
            return Variant();
        }
        throw outlook::AutomationError(0x80020003, "folder: unexpected call");
    }
    DispId idOfName(std::string_view name) const override {
        if (name == "Items") return kItemsId;
        if (name == "Save") return kFolderSaveId;
        throw outlook::AutomationError(0x80020006, "unknown name");
    }
    std::string typeName() const override { return "FakeFolder"; }

private:
    std::shared_ptr<Log> log_;
};

}  // namespace transfertest
