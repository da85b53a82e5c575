"""Every document of the demo mailbox beside the item read back from its converted PST.

Usage: demo_table.py --bin BUILD/bin --nsf demo.nsf --work DIR

Runs `nsfgen --dump` on the mailbox, converts it with `ostrim-cli convert` (in more than one time
zone and body format), and reads each PST back with pypff (libpff), with pffexport for the named
properties and the recipient rows. For each collection that became a PST folder, the i-th entry
is compared with the i-th item of the folder, field by field: the expected value follows from the
document's items alone. Prints one line per mismatch and exits 1 when there is any; exits 77
(skipped) when pypff or pffexport is missing. Run with /usr/bin/python3 (Debian's pypff).

A document whose shape the table does not know (a Body form or a kind without expectations here)
is reported by name as not known: add its expectations to BODY_FORMS or KINDS below. A mail
stored as MIME is expected with its plain part's lines (else its HTML's text) in the plain body
and its other parts, inline images included, as the item's attachments.
"""
import argparse
import base64
import datetime
import email
import email.policy
import hashlib
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import zoneinfo

try:
    import pypff
except ImportError:
    print("SKIPPED: no pypff for this interpreter")
    sys.exit(77)
if not shutil.which("pffexport"):
    print("SKIPPED: no pffexport")
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
RUNS = [("UTC", 1), ("America/New_York", 3)]

# The PST folder of each system view or folder; any other collection keeps its own name.
SYSTEM_FOLDERS = {
    "($Inbox)": "Inbox", "($Sent)": "Sent", "($Drafts)": "Drafts", "($All)": "All",
    "($Calendar)": "Calendar", "($ToDo)": "To Do", "($JunkMail)": "Junk Mails",
    "($Trash)": "Trash", "($Follow-Up)": "Follow Up",
}
TOP = "Top of Personal Folders"

# PidTag... ids read from pypff's record entries.
MESSAGE_CLASS, IMPORTANCE, SENDER_EMAIL, SENDER_TYPE = 0x001A, 0x0017, 0x0C1F, 0x0C1E
DISPLAY_TO, DISPLAY_CC, DISPLAY_BCC, FLAGS = 0x0E04, 0x0E03, 0x0E02, 0x0E07
MSGFLAG_UNSENT = 0x8


# ---- values of the dump ----------------------------------------------------------------------

def text(value):
    """A text item as readText gives it: values joined by ";", line breaks as blanks."""
    if value is None:
        return ""
    if isinstance(value, list):
        return ";".join(text(v) for v in value)
    if isinstance(value, dict):
        if "lmbcs" in value:
            return lmbcs(value["lmbcs"])
        raise Unknown("a text item of form %s" % sorted(value))
    return re.sub(r"[\t\r\n\x81]", " ", str(value))


def lmbcs(hexbytes):
    """LMBCS as far as ASCII goes; the rest is compared as a prefix (see Prefix)."""
    data = bytes.fromhex(hexbytes)
    ascii_part = ""
    for b in data:
        if b < 0x20 or b >= 0x80:
            return Prefix(ascii_part)
        ascii_part += chr(b)
    return ascii_part


class Prefix(str):
    """An expected text of which only the beginning is known."""


class Unknown(Exception):
    """A document shape this table has no expectations for."""


def values(value):
    if value is None:
        return []
    if isinstance(value, list):
        return [text(v) for v in value]
    return [text(value)]


def utc_text(instant):
    return instant.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def date_value(value, tz):
    """A {"datetime"} item as the UTC instant Outlook keeps: a date alone is local midnight."""
    if value is None:
        return None
    if not isinstance(value, dict) or "datetime" not in value:
        raise Unknown("a date item of form %s" % value)
    s = value["datetime"]
    if len(s) == 10:
        d = datetime.date.fromisoformat(s)
        return utc_text(datetime.datetime(d.year, d.month, d.day, tzinfo=zoneinfo.ZoneInfo(tz)))
    return utc_text(datetime.datetime.fromisoformat(s.replace("Z", "+00:00")))


def date_only(value):
    """A date alone kept as a date: its midnight written as if it were UTC."""
    return value["datetime"][:10] + "T00:00:00Z" if value else None


# ---- names -----------------------------------------------------------------------------------

def canonical(name):
    return name.startswith("CN=") and "/O=" in name


def common_name(name):
    return name[3:].split("/")[0] if canonical(name) else name


def abbreviated(name):
    if not canonical(name):
        return name
    return "/".join(re.sub(r"^(CN|OU|O|C)=", "", part) for part in name.split("/"))


def internet(address):
    return re.fullmatch(r"[^@\s/]+@[^@\s/]+", address) is not None


def mailbox(value):
    """(name, address) of one person: "Name <addr>", a canonical name or a bare address."""
    value = value.strip()
    m = re.fullmatch(r'"?([^"<]*?)"?\s*<([^<>]+)>', value)
    if m:
        return (m.group(1).strip() or m.group(2).strip(), m.group(2).strip())
    name = abbreviated(value)
    return (name, name)


def people(value):
    """Every person of a name list: each value, and each part of a value split at ";"."""
    out = []
    for v in values(value):
        out += [mailbox(p) for p in v.split(";") if p.strip()]
    return out


# ---- bodies ----------------------------------------------------------------------------------

def rich_paragraphs(blocks):
    out = []
    for block in blocks:
        if "par" in block:
            # A line break or an attachment icon splits the paragraph's text.
            line = ""
            for run in block["par"] + [{"br": True}]:
                if "br" in run or "attachment" in run:
                    if line.strip():
                        out.append(line)
                    line = ""
                else:
                    line += run.get("text", "")
        elif "table" in block:
            for row in block["table"]:
                for cell in row:
                    out += rich_paragraphs(cell)
    return out


def body_of_rich(body):
    return rich_paragraphs(body["richtext"]), True


def body_of_text(body):
    return [v for v in values(body) if v], False


class HtmlText(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.chunks = []

    def handle_data(self, data):
        if data.strip():
            self.chunks.append(data)


def mime_parts(body):
    """The bodies and the attachments of a mail stored as MIME, as the import takes them apart:
    text parts that are neither attachments nor named are bodies, every other part an attachment
    (inline images included). Notes keeps the MIME with CR LF line ends."""
    msg = email.message_from_string(body["mime"].replace("\n", "\r\n"),
                                    policy=email.policy.compat32)
    plain, html_parts, attachments = [], [], []
    for part in msg.walk():
        if part.is_multipart():
            continue
        data = part.get_payload(decode=True) or b""
        named = part.get_filename() or part.get("Content-ID")
        if part.get_content_maintype() == "text" and not named and \
                part.get_content_disposition() != "attachment":
            text = data.decode(part.get_content_charset() or "us-ascii")
            (plain if part.get_content_subtype() == "plain" else html_parts).append(text)
        else:
            attachments.append((part.get_filename() or "", hashlib.sha256(data).hexdigest()))
    return plain, html_parts, attachments


def body_of_mime(body):
    # The plain part's lines, else the HTML's text; words compared with white space folded, as
    # an HTML's non-breaking spaces become plain ones.
    plain, html_parts, _attachments = mime_parts(body)
    if plain:
        chunks = [line for text in plain for line in text.splitlines()]
    else:
        parser = HtmlText()
        for text in html_parts:
            parser.feed(text)
        chunks = parser.chunks
    return [Words(" ".join(c.split())) for c in chunks if c.strip()], False


class Words(str):
    """A paragraph found in the plain body with white space folded on both sides."""


# The forms of "Body" this table knows: each gives the paragraphs the plain body must hold and
# whether an RTF body comes with body format 2 or 3.
BODY_FORMS = {
    "richtext": body_of_rich,
    "text": body_of_text,
    "mime": body_of_mime,
    "none": lambda body: ([], False),
}


def body_form(items):
    if "$NoteHasNativeMIME" in items:
        return "mime"
    body = items.get("Body")
    if body is None:
        return "none"
    if isinstance(body, (str, list)):
        return "text"
    if isinstance(body, dict) and "richtext" in body:
        return "richtext"
    return "body of form %s" % sorted(body) if isinstance(body, dict) else repr(body)


# ---- the expected item -----------------------------------------------------------------------

def kind_of(items):
    for item, kind in (("MiddleInitial", "contact"), ("Location", "calendar"),
                       ("DueDate", "task"), ("DiaryDate", "journal")):
        if item in items:
            return kind
    return "mail"


def first(items, *names):
    for name in names:
        if text(items.get(name)):
            return items[name]
    return None


def expect_sender(items, e):
    if "From" not in items:
        return
    sender = text(items["From"])
    if isinstance(sender, Prefix):
        e["sender"] = e["senderEmail"] = sender
        return
    name, address = mailbox(sender)
    if canonical(sender):
        name = common_name(sender)
    e["sender"] = name
    e["senderEmail"] = address


def expect_mail(items, e, tz):
    e["class"] = "IPM.Note"
    expect_sender(items, e)
    if "senderEmail" in e and not isinstance(e["senderEmail"], Prefix):
        e["senderType"] = "SMTP" if internet(e["senderEmail"]) else "NOTES"
    posted = date_value(items.get("PostedDate"), tz)
    e["sent"] = posted
    e["received"] = date_value(items.get("DeliveredDate"), tz) or posted if posted else None
    e["unsent"] = posted is None
    rows = []
    for rtype, names in (("To", ("SendTo", "EnterSendTo", "EnterSentTo")),
                         ("CC", ("CopyTo", "EnterCopyTo")),
                         ("BCC", ("BlindCopyTo", "EnterBlindCopyTo"))):
        rows += [(rtype, addr, "SMTP" if internet(addr) else "NOTES")
                 for _name, addr in people(first(items, *names))]
    e["recipients"] = rows


def expect_calendar(items, e, tz):
    e["class"] = "IPM.Appointment"
    expect_sender(items, e)
    e["recipients"] = [("To", addr, "SMTP" if internet(addr) else "NOTES")
                       for _name, addr in people(items.get("SendTo"))]
    e["named"] = {"0x8208": text(items.get("Location")),
                  "0x820d": date_value(items.get("STARTDATETIME"), tz),
                  "0x820e": date_value(items.get("EndDateTime"), tz)}
    e["unsent"] = False


def expect_task(items, e, tz):
    e["class"] = "IPM.Task"
    expect_sender(items, e)
    e["named"] = {"0x8104": date_only(items.get("STARTDATETIME")),
                  "0x8105": date_only(items.get("DueDate"))}
    e["unsent"] = False


def expect_journal(items, e, tz):
    e["class"] = "IPM.Activity"
    expect_sender(items, e)
    e["named"] = {"0x3007": date_value(items.get("TimeCreated"), tz),
                  "0x8706": date_value(items.get("DiaryDate"), tz),
                  "Keywords": values(items.get("Categories")) or None}
    e["unsent"] = False


def expect_contact(items, e, tz):
    e["class"] = "IPM.Contact"
    full = values(items.get("FullName")) or values(items.get("FullNameInput")) or [""]
    email = first(items, "email_1", "InternetAddress", "MailAddress")
    e["named"] = {
        "0x3001": common_name(full[0]),             # display name
        "0x8005": common_name(full[0]),             # File As
        "0x3a06": text(items.get("FirstName")),
        "0x3a44": text(items.get("MiddleInitial")),
        "0x3a11": text(items.get("LastName")),
        "0x3a16": text(items.get("CompanyName")),
        "0x3a17": text(items.get("JobTitle")),
        "0x3a08": text(items.get("OfficePhoneNumber")),
        "0x3a1c": text(items.get("CellPhoneNumber")),
        "0x8083": text(email) if email else None,
        "0x8080": "%s (%s)" % (common_name(full[0]), text(email)) if email else None,
        "0x3a42": date_value(items.get("Birthday"), tz),
        "0x3a41": date_value(items.get("Anniversary"), tz),
        "0x80de": date_only(items.get("Birthday")),
        "0x80df": date_only(items.get("Anniversary")),
    }
    # The details text stands in front of the body; the dates show in it as Notes shows them.
    e["plainStarts"] = "From : "
    e["plainHolds"] = ["Full Name : " + text(items.get("FullName"))]
    for item, label in (("Birthday", "Birthday : "), ("Anniversary", "Anniversary : ")):
        if item in items:
            e["plainHolds"].append(re.compile(re.escape(label) + r"\S"))
    e["unsent"] = False


KINDS = {"mail": expect_mail, "calendar": expect_calendar, "task": expect_task,
         "journal": expect_journal, "contact": expect_contact}


def expected_item(doc, tz, body_format):
    items = doc["items"]
    form = body_form(items)
    if form not in BODY_FORMS:
        raise Unknown("a %s" % form)
    kind = kind_of(items)
    if kind not in KINDS:
        raise Unknown("a document of kind %s" % kind)
    # No item gets a time it never had: only a mail that was posted has sent and received times.
    e = {"subject": text(items.get("Subject")), "sent": None, "received": None}
    KINDS[kind](items, e, tz)
    importance = text(items.get("Importance"))
    e["importance"] = {"1": 2, "3": 0}.get(importance, 1)
    paragraphs, rich = BODY_FORMS[form](items.get("Body"))
    e.setdefault("plainHolds", [])
    e["plainHolds"] += paragraphs
    e["rtf"] = rich and body_format in (2, 3)
    e["attachments"] = [(a["name"], attachment_hash(a)) for a in doc.get("attachments", [])]
    if form == "mime":
        e["attachments"] = mime_parts(items["Body"])[2]
    return e


def attachment_hash(a):
    if "base64" in a:
        return hashlib.sha256(base64.b64decode(a["base64"])).hexdigest()
    if "text" in a:
        return hashlib.sha256(a["text"].encode()).hexdigest()
    raise Unknown("an attachment of form %s" % sorted(a))


# ---- the PST as the readers see it ------------------------------------------------------------

def entry(item, tag):
    for rs in item.record_sets:
        for e in rs.entries:
            if e.entry_type == tag:
                return e
    return None


def entry_text(item, tag):
    e = entry(item, tag)
    return e.data_as_string if e is not None else None


def entry_int(item, tag):
    e = entry(item, tag)
    return e.data_as_integer if e is not None else None


def when(t):
    return t.strftime("%Y-%m-%dT%H:%M:%SZ") if t else None


def read_pypff(pst):
    f = pypff.file()
    f.open(pst)
    folders = {}

    def walk(folder, path):
        for i in range(folder.number_of_sub_folders):
            sub = folder.get_sub_folder(i)
            p = path + "/" + (sub.name or "")
            folders[p] = [sub.get_sub_message(j) for j in range(sub.number_of_sub_messages)]
            walk(sub, p)

    walk(f.root_folder, "")
    return f, folders


def read_recipients(path):
    rows = []
    if not os.path.exists(path):
        return rows
    with open(path, encoding="utf-8", errors="replace") as f:
        for block in f.read().split("\n\n"):
            fields = dict(re.findall(r"^([A-Z][^:\t]*):\t+(.*)$", block, re.M))
            if fields:
                rows.append((fields.get("Recipient type"), fields.get("Email address"),
                             fields.get("Address type")))
    return rows


def read_pffexport(pst, work):
    """Per PST folder path, its items in order: named values and recipient rows."""
    out = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "pff_export.py"), pst, work],
                         check=True, capture_output=True, text=True).stdout
    by_folder = {}
    for item in json.loads(out)["items"]:
        folder, name = os.path.split(item["path"])
        number = int(re.sub(r"\D", "", name) or 0)
        item["recipients"] = read_recipients(
            os.path.join(work, "pff.export", item["path"], "Recipients.txt"))
        by_folder.setdefault("/" + folder, []).append((number, item))
    return {k: [i for _n, i in sorted(v, key=lambda p: p[0])] for k, v in by_folder.items()}


def actual_item(m, exported):
    atts = []
    for i in range(m.number_of_attachments):
        a = m.get_attachment(i)
        data = a.read_buffer(a.size) if a.size else b""
        atts.append(hashlib.sha256(data).hexdigest())
    plain = m.plain_text_body
    plain = plain.decode("utf-8", "replace") if isinstance(plain, bytes) else (plain or "")
    try:
        rtf = m.rtf_body
    except OSError:
        rtf = None
    rtf = rtf.decode("latin-1") if isinstance(rtf, bytes) else (rtf or "")
    flags = entry_int(m, FLAGS) or 0
    return {
        "class": entry_text(m, MESSAGE_CLASS),
        "subject": m.subject or "",
        "sender": m.sender_name,
        "senderEmail": entry_text(m, SENDER_EMAIL),
        "senderType": entry_text(m, SENDER_TYPE),
        "sent": when(m.client_submit_time),
        "received": when(m.delivery_time),
        "unsent": bool(flags & MSGFLAG_UNSENT),
        "importance": entry_int(m, IMPORTANCE),
        "plain": plain,
        "rtf": bool(rtf),
        "rtfText": rtf,
        "attachments": atts,
        "recipients": exported["recipients"],
        "named": exported["values"],
    }


RTF_SKIPPED = {"fonttbl", "colortbl", "stylesheet", "info", "pict", "header", "footer"}
RTF_TOKEN = re.compile(r"\\([a-zA-Z]+)(-?\d+)? ?|\\'([0-9a-fA-F]{2})|\\(.)|([{}])|([^\\{}\r\n]+)|[\r\n]")


def rtf_text(rtf):
    """The text an RTF reader shows: destinations left out, paragraphs as line breaks."""
    out, stack, skip, fallback = [], [], False, 0
    at_group_start = False
    for word, number, hexbyte, symbol, brace, chars in RTF_TOKEN.findall(rtf):
        if brace == "{":
            stack.append(skip)
            at_group_start = True
            continue
        if brace == "}":
            skip = stack.pop() if stack else False
            continue
        starting, at_group_start = at_group_start, False
        if symbol == "*" and starting or word in RTF_SKIPPED:
            skip = True
        if skip:
            continue
        if word in ("par", "line", "row", "cell"):
            out.append("\n")
        elif word == "tab":
            out.append("\t")
        elif word == "u" and number:
            out.append(chr(int(number) % 65536))
            fallback = 1
        elif hexbyte:
            if fallback:
                fallback -= 1
            else:
                out.append(bytes([int(hexbyte, 16)]).decode("cp1252", "replace"))
        elif symbol in ("\\", "{", "}"):
            out.append(symbol)
        elif chars:
            if fallback:
                chars, fallback = chars[1:], 0
            out.append(chars)
    return "".join(out)


# ---- the comparison --------------------------------------------------------------------------

def compare(e, a):
    """Mismatches between the expected item `e` and the item read back `a`, as texts."""
    bad = []

    def check(field, want, got):
        if isinstance(want, Prefix):
            if not (got or "").startswith(want):
                bad.append("%s: %r does not start with %r" % (field, got, str(want)))
        elif want != got:
            bad.append("%s: expected %r, read %r" % (field, want, got))

    for field in ("class", "subject", "sender", "senderEmail", "senderType", "sent", "received",
                  "unsent", "importance", "rtf"):
        if field in e:
            check(field, e[field], a[field])
    if "recipients" in e:
        check("recipients", sorted(e["recipients"]), sorted(tuple(r) for r in a["recipients"]))
    for key, want in e.get("named", {}).items():
        check("property " + key, want, a["named"].get(key))
    if "plainStarts" in e and not a["plain"].startswith(e["plainStarts"]):
        bad.append("plain body does not start with %r: %r" % (e["plainStarts"], a["plain"][:60]))
    for para in e["plainHolds"]:
        if isinstance(para, Words):
            found = para in " ".join(a["plain"].split())
        else:
            found = para.search(a["plain"]) if hasattr(para, "search") else para in a["plain"]
        if not found:
            shown = para.pattern if hasattr(para, "pattern") else para
            bad.append("plain body lacks %r" % shown[:60])
    # The RTF body says what the plain body says.
    if a["rtf"]:
        shown = " ".join(rtf_text(a["rtfText"]).split())
        for para in e["plainHolds"]:
            if isinstance(para, str) and " ".join(para.split()) not in shown:
                bad.append("RTF body lacks %r" % para[:60])
    check("attachments", [h for _n, h in e["attachments"]], a["attachments"])
    return bad


def folder_of(collection):
    name = collection["name"]
    return "/%s/%s" % (TOP, SYSTEM_FOLDERS.get(name, name.replace("\\", "/")))


def run(args, tz, body_format):
    work = os.path.join(args.work, "%s-%d" % (tz.replace("/", "_"), body_format))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "tmp"))
    env = dict(os.environ, TZ=tz, TMPDIR=os.path.join(work, "tmp"))
    done = subprocess.run([os.path.join(args.bin, "ostrim-cli"), "convert", "--body-format",
                           str(body_format), "--out-dir", os.path.join(work, "out"), args.nsf],
                          env=env, capture_output=True, text=True)
    psts = [l[5:] for l in done.stdout.splitlines() if l.startswith("PST: ")]
    if done.returncode != 0 or len(psts) != 1:
        return ["conversion failed (%d): %s%s" % (done.returncode, done.stdout, done.stderr)]

    dump = json.loads(subprocess.run([os.path.join(args.bin, "nsfgen"), "--dump", args.nsf],
                                     check=True, capture_output=True, text=True).stdout)
    documents = {d["id"]: d for d in dump["documents"]}
    _pst, folders = read_pypff(psts[0])
    exported = read_pffexport(psts[0], work)

    problems, compared = [], set()
    for collection in dump["collections"]:
        path = folder_of(collection)
        if path not in folders:
            continue  # a view the conversion leaves out
        entries = [e for e in collection["entries"] if isinstance(e, str)]
        messages, items = folders[path], exported.get(path, [])
        if len(messages) != len(entries) or len(items) != len(entries):
            problems.append("%s: %d documents, pypff reads %d items, pffexport %d" %
                            (path, len(entries), len(messages), len(items)))
            continue
        for doc_id, m, x in zip(entries, messages, items):
            doc = documents[doc_id]
            where = "%s, note %s (%s)" % (path, doc_id, text(doc["items"].get("Subject")))
            try:
                e = expected_item(doc, tz, body_format)
            except Unknown as unknown:
                problems.append("%s: %s, which this table does not know; add its expected "
                                "fields to demo_table.py" % (where, unknown))
                compared.add(doc_id)
                continue
            problems += ["%s: %s" % (where, p) for p in compare(e, actual_item(m, x))]
            compared.add(doc_id)
    for doc_id in documents:
        if doc_id not in compared:
            problems.append("note %s: in no folder of the PST" % doc_id)
    print("%s, body format %d: %d documents compared, %d problems" %
          (tz, body_format, len(compared), len(problems)))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--nsf", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    problems = []
    for tz, body_format in RUNS:
        problems += ["[%s %d] %s" % (tz, body_format, p) for p in run(args, tz, body_format)]
    for p in problems:
        print(p)
    return 1 if problems else 0


sys.exit(main())
