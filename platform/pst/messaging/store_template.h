#pragma once
// What a fresh store holds besides its folders: the table templates with the columns Outlook
// gives them, and the search and queue nodes every Outlook-made store carries. MS-PST 2.4.8,
// 2.7.1
#include <string>
#include <vector>

#include "platform/pst/ltp/prop_value.h"
#include "platform/pst/ndb/ndb_file.h"

namespace pst {

// Columns of the templates (without PidTagLtpRowId and PidTagLtpRowVer), as Outlook writes them.
const std::vector<PropTag>& hierarchyTemplateColumns();
const std::vector<PropTag>& contentsTemplateColumns();
const std::vector<PropTag>& associatedContentsTemplateColumns();
const std::vector<PropTag>& searchContentsTemplateColumns();
const std::vector<PropTag>& recipientTemplateColumns();
const std::vector<PropTag>& attachmentTemplateColumns();
// Columns a message's attachment table has besides the template's, as Outlook writes it.
const std::vector<PropTag>& attachmentRowColumns();

// The search folder every Outlook store holds under the root ("SPAM Search Folder 2"), and the
// nodes that go with it.
constexpr Nid NID_SPAM_SEARCH_FOLDER = 0x2223;

// Writes the template tables, queues, search nodes and the spam search folder's nodes (but not
// its hierarchy row: the caller adds that to the root's table). Nothing is committed.
void writeStoreTemplates(NdbFile& ndb);

// The receive folder table (NID_RECEIVE_FOLDER_TABLE): which folder new mail of a message class
// goes to. With no Inbox, one row for the default class "" naming the root folder; with one,
// the rows Outlook writes: "", "IPM" and "Report.IPM" name the Inbox, "IPC" the root folder.
NodeData receiveFolderTable(Nid inbox);
// The folder the default class "" goes to in such a table's node: the Inbox, or 0 when it names
// the root folder, no folder, or cannot be read.
Nid inboxOfReceiveFolderTable(const NodeData& node);

// The node IDs a fresh store holds, ours and Outlook's alike.
const std::vector<Nid>& mandatoryNodes();

}  // namespace pst
