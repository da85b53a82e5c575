"""Prints a PST's folders and items as JSON, as pypff (libpff) reads them.

Run with /usr/bin/python3: pypff is the Debian python3-pypff module.
"""
import hashlib
import json
import sys

import pypff

PR_MESSAGE_CLASS = 0x001A
PR_CONTAINER_CLASS = 0x3613
PR_SENDER_EMAIL = 0x0C1F
PR_ATTACH_LONG_FILENAME = 0x3707
PR_ATTACH_MIME_TAG = 0x370E
PR_ATTACH_CONTENT_ID = 0x3712
PR_RECORD_KEY = 0x0FF9
# The special-folder entry IDs a store's root folder and Inbox carry.
SPECIAL_FOLDER_IDS = {0x36D0: "calendar", 0x36D1: "contacts", 0x36D2: "journal",
                      0x36D3: "notes", 0x36D4: "tasks", 0x36D7: "drafts"}


def prop(item, tag):
    for rs in item.record_sets:
        for e in rs.entries:
            if e.entry_type == tag:
                try:
                    return e.data_as_string
                except Exception:
                    return None
    return None


def text(b):
    if b is None:
        return None
    if isinstance(b, bytes):
        return b.decode("utf-8", "replace")
    return b


def dump_message(m):
    atts = []
    for i in range(m.number_of_attachments):
        a = m.get_attachment(i)
        size = a.get_size()
        data = a.read_buffer(size) if size else b""
        atts.append({"size": size, "sha256": hashlib.sha256(data).hexdigest(),
                     # small attachments also as text, for tests that look for words in them
                     "text": data.decode("utf-8", "replace") if size <= 65536 else None,
                     "name": prop(a, PR_ATTACH_LONG_FILENAME),
                     "mimeType": prop(a, PR_ATTACH_MIME_TAG),
                     "contentId": prop(a, PR_ATTACH_CONTENT_ID)})
    rtf = None
    try:
        rtf = m.rtf_body
    except Exception:
        rtf = None
    return {
        "class": prop(m, PR_MESSAGE_CLASS),
        "subject": m.subject,
        "sender": m.sender_name,
        "senderEmail": prop(m, PR_SENDER_EMAIL),
        "sent": m.client_submit_time.strftime("%Y-%m-%dT%H:%M:%SZ") if m.client_submit_time else None,
        "received": m.delivery_time.strftime("%Y-%m-%dT%H:%M:%SZ") if m.delivery_time else None,
        "plain": text(m.plain_text_body),
        "rtf": text(rtf) if rtf else "",
        "html": text(m.html_body),
        "attachments": atts,
    }


def record_key(store):
    for rs in store.record_sets:
        for e in rs.entries:
            if e.entry_type == PR_RECORD_KEY:
                return e.data
    return None


def special_folders(f, key):
    """The folder IDs named by f's special-folder entry IDs: flags 0, the store's record key,
    the folder's node ID. An entry ID of another form shows as -1."""
    out = {}
    for rs in f.record_sets:
        for e in rs.entries:
            name = SPECIAL_FOLDER_IDS.get(e.entry_type)
            if not name:
                continue
            out[name] = -1
            if e.data and len(e.data) == 24 and e.data[:4] == b"\0\0\0\0" and e.data[4:20] == key:
                out[name] = int.from_bytes(e.data[20:24], "little")
    return out


def dump_folder(f, path, key):
    out = []
    for i in range(f.number_of_sub_folders):
        s = f.get_sub_folder(i)
        p = path + "/" + (s.name or "")
        out.append({
            "path": p,
            "class": prop(s, PR_CONTAINER_CLASS),
            "id": s.identifier,
            "specialFolders": special_folders(s, key),
            "items": [dump_message(s.get_sub_message(j)) for j in range(s.number_of_sub_messages)],
        })
        out.extend(dump_folder(s, p, key))
    return out


pst = pypff.file()
pst.open(sys.argv[1])
root = pst.root_folder
key = record_key(pst.message_store)
json.dump({"root": {"id": root.identifier, "items": root.number_of_sub_messages,
                    "specialFolders": special_folders(root, key)},
           "folders": dump_folder(root, "", key)}, sys.stdout, indent=1)
