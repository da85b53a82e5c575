#pragma once
// Feedback from the reader's workers. The wizard pages implement these on the user-interface
// thread (queued calls); ostrim-cli implements them on the terminal. Calls arrive on the worker
// thread that runs the reader.
#include <string>

#include "notes/records.h"

namespace notes {

// The folder tree that a visible scan fills: one node per included view or folder.
class FolderTreeSink {
public:
    virtual ~FolderTreeSink() = default;
    // `path` is a FolderPath; `icon` the folderIcon code; `entries` the entry count.
    virtual void addFolder(const FolderPath& path, ItemKind icon, long entries) = 0;
};

// The progress window of a scan or listing: a bar of 0 to 100 and a text.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void setProgress(int percent) = 0;
    virtual void setProgressText(const std::string& text) = 0;
};

// An item progress bar of the save page (bars A and B), driven by the save loop and the body
// export.
class ItemProgress {
public:
    virtual ~ItemProgress() = default;
    virtual void setPosition(int percent) = 0;
    virtual void setText(const std::string& text) = 0;
};

// The preview list that listFolderItems fills.
class PreviewRowSink {
public:
    virtual ~PreviewRowSink() = default;
    virtual void addRow(PreviewRow row) = 0;
};

}  // namespace notes
