/*
 * Generates a mailbox database from a seed and fills it with mails, calendar entries, to-dos,
 * journal entries and contacts, then files them into folders and views. The only randomness is
 * Random's raw mt19937_64 draws, so one seed always gives the same sequence of draws. Because all
 * documents share that one generator, adding, removing or reordering any draw changes every
 * document after it. buildSynthetic adds each note through the NsfWriter as soon as its items are
 * built, and records the note IDs by folder or view name. It then writes every collection, and
 * calls finish last.
 */
#include "tools/nsfgen/synthetic.h"

#include <map>
#include <random>

#include "platform/notes/api/nsfwriter.h"
#include "platform/notes/cd/richtext.h"
#include "tools/nsfgen/base64.h"
#include "tools/nsfgen/nsfjson.h"

namespace nsfgen {
namespace {

using namespace nsf;

// The position and count of entries in each list feed into below(N), so editing a list changes the
// output for every seed.
const char* const FIRST[] = {"Ann",  "Bob",   "Carla", "Dieter", "Emma", "Farid", "Greta", "Hiro",
                             "Ines", "Jonas", "Kim",   "Lena",   "Marc", "Nora",  "Otto",  "Paula"};
const char* const LAST[] = {"Lee",    "Meyer",  "Rossi", "Novak",    "Schmidt", "Tanaka",
                            "Dubois", "Garcia", "Olsen", "Kowalski", "Brown",   "Jensen"};
const char* const WORDS[] = {"quarterly", "report",   "budget",   "meeting", "review",   "draft",
                             "plan",      "launch",   "customer", "invoice", "schedule", "update",
                             "design",    "contract", "travel",   "summary", "agenda",   "release"};

// mt19937_64's output is fixed by the standard; the distributions are not, so only raw draws.
class Random {
public:
    explicit Random(uint64_t seed) : engine_(seed) {}
    // Reduces a raw 64-bit draw modulo n, so n must be at least 1; for example below(6) gives 0 to
    // 5.
    size_t below(size_t n) { return size_t(engine_() % n); }
    // chance(25) is true when the draw is 0 to 24, which is 25 of the 100 outcomes.
    bool chance(int percent) { return below(100) < size_t(percent); }
    // N is deduced from the array type, so pick cannot index past the end of the list it is given.
    template <size_t N>
    const char* pick(const char* const (&list)[N]) {
        return list[below(N)];
    }

private:
    std::mt19937_64 engine_;
};

// Uses two draws, a first name and then a last name.
std::string person(Random& r) {
    return std::string(r.pick(FIRST)) + " " + r.pick(LAST);
}
// Builds the hierarchical name form that the From, SendTo and FullName items use.
std::string canonical(const std::string& name) {
    return "CN=" + name + "/O=Acme";
}
// Lowercases each character and turns spaces into dots, so a name "X Y" becomes "x.y" followed by
// the fixed domain.
std::string internet(const std::string& name) {
    std::string mail;
    for (char c : name) mail += c == ' ' ? '.' : char(std::tolower(static_cast<unsigned char>(c)));
    return mail + "@acme.example";
}
// Joins the given number of picked words with single spaces and capitalises the first letter;
// every caller passes at least 2 words, so s[0] exists.
std::string sentence(Random& r, size_t words) {
    std::string s;
    for (size_t i = 0; i < words; ++i) {
        if (i) s += ' ';
        s += r.pick(WORDS);
    }
    s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

// Builds 1 to 6 paragraphs, each a sentence of 8 to 37 words. A paragraph gets a bold coloured
// three-word run 20% of the time and a link run 10% of the time. All of it is encoded into
// rich-text items appended to `items`.
void addBody(std::vector<ItemRecord>& items, Random& r) {
    cd::RichText text;
    size_t paragraphs = 1 + r.below(6);
    for (size_t p = 0; p < paragraphs; ++p) {
        cd::Paragraph par;
        cd::Run run;
        run.text = sentence(r, 8 + r.below(30)) + ".";
        par.runs.push_back(run);
        if (r.chance(20)) {
            cd::Run bold;
            bold.text = " " + sentence(r, 3);
            bold.style.bold = true;
            bold.style.color = 0x1F4E79;
            par.runs.push_back(bold);
        }
        if (r.chance(10)) {
            cd::Run link;
            link.kind = cd::Run::Kind::Link;
            link.text = "details";
            link.target = "https://intranet.acme.example/" + std::string(r.pick(WORDS));
            par.runs.push_back(link);
        }
        // Each paragraph becomes its own block.
        text.blocks.push_back({par});
    }
    cd::EncodedRichText encoded = cd::encode(text);
    // The encoding may split into several segments; each is appended as a separate "Body" item
    // under the same name, in order.
    for (base::Bytes& segment : encoded.segments)
        items.push_back({"Body", TYPE_COMPOSITE, 0, std::move(segment)});
    // "$Fonts" is only added when the encoder produced a font table.
    if (!encoded.fontTable.empty())
        items.push_back({"$Fonts", TYPE_COMPOSITE, 0, std::move(encoded.fontTable)});
}

// Splits base64 text into lines of at most 76 characters, each ending in CR LF; 200 characters
// give lines of 76, 76 and 48. Empty input gives an empty string.
std::string wrapped(const std::string& base64) {
    std::string out;
    for (size_t i = 0; i < base64.size(); i += 76) out += base64.substr(i, 76) + "\r\n";
    return out;
}

// Returns one body part that opens with the boundary delimiter; the caller must append the closing
// "--boundary--" line after the last part.
std::string attachmentPart(const std::string& boundary, const std::string& name,
                           const base::Bytes& bytes) {
    return "--" + boundary + "\r\nContent-Type: application/octet-stream; name=\"" + name +
           "\"\r\nContent-Disposition: attachment; filename=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + wrapped(base64Encode(bytes));
}

// A received mail kept as MIME, in one of four shapes by `shape`: plain text in UTF-8,
// HTML with a plain alternative and an inline image, HTML with attachments (one of them too
// long for an item, so kept in an object), and text in ISO-8859-1.
std::string mimeEntity(Random& r, size_t shape, const std::string& attachment,
                       const base::Bytes& attachmentBytes) {
    // Drawn before the switch, so every shape uses one draw sequence for its text.
    std::string text = sentence(r, 8 + r.below(30)) + ".";
    std::string out = "MIME-Version: 1.0\r\n";
    switch (shape) {
        case 0:
            return out + "Content-Type: text/plain; charset=UTF-8\r\n\r\n" + text +
                   "\r\nGr\xC3\xBC\xC3\x9F"
                   "e\r\n";
        // The image data is inlined already base64-encoded, and the HTML reaches it through the
        // matching Content-ID.
        case 1: {
            static const char* png =
                "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+"
                "M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
            return out +
                   "Content-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
                   "--rel\r\nContent-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
                   "--alt\r\nContent-Type: text/plain; charset=US-ASCII\r\n\r\n" +
                   text + "\r\n--alt\r\nContent-Type: text/html; charset=US-ASCII\r\n\r\n<p>" +
                   text +
                   "</p><img src=\"cid:chart@acme.example\">\r\n--alt--\r\n"
                   "\r\n--rel\r\nContent-Type: image/png\r\nContent-ID: <chart@acme.example>\r\n"
                   "Content-Disposition: inline; filename=\"chart.png\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n" +
                   png + "\r\n--rel--\r\n";
        }
        case 2: {
            // This part is 60000 to 99999 bytes, which is at least 80000 characters once
            // base64-encoded. That makes it the part addMimeItems moves into a "$FILE" object.
            std::string big = "data-" + std::to_string(r.below(1000)) + ".bin";
            std::string mixed =
                out +
                "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n"
                "--mix\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n<p>" +
                text + "</p>\r\n" +
                attachmentPart("mix", big, generatedBytes(big, 60000 + r.below(40000)));
            // The caller's drawn attachment is only included in this shape; shapes 0, 1 and 3
            // ignore `attachment` and `attachmentBytes`.
            if (!attachment.empty()) mixed += attachmentPart("mix", attachment, attachmentBytes);
            return mixed + "--mix--\r\n";
        }
        default:
            return out +
                   "Content-Type: text/plain; charset=ISO-8859-1\r\n"
                   "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
                   text + "\r\nCaf=E9 cr=E8me\r\n";
    }
}

// Returns a time within 366 days after `start`, with one of six zone offsets and a daylight-saving
// flag drawn at random.
TIMEDATE dateIn2008(Random& r) {
    int64_t start = 1199145600;  // 2008-01-01 GMT
    int64_t seconds = start + int64_t(r.below(366 * 86400));
    static const int zones[] = {-300, -480, 0, 60, 330, 540};
    // Seconds are multiplied by 100, because timeDateFromInstant takes hundredths of a second.
    return timeDateFromInstant(seconds * 100, zones[r.below(6)], r.chance(50));
}

}  // namespace

void buildSynthetic(const SyntheticOptions& o, const std::string& path) {
    // Every later draw comes from this one generator, in loop order.
    Random r(o.seed);
    NsfWriter w(path);
    w.setTitle("Synthetic mailbox (" + std::to_string(o.documents) + " documents, seed " +
               std::to_string(o.seed) + ")");
    // Looking a name up with operator[] creates an empty list, so the calls to add below can name
    // collections that received no notes.
    std::map<std::string, std::vector<NOTEID>> folders, views;
    std::vector<NOTEID> mails;
    const std::string owner = "Ann Lee";
    const char* nested[] = {"Projects", "Projects\\Alpha", "Projects\\Beta", "Customers\\Europe"};

    // `when`, `from` and `to` are drawn for every document, including contacts that never use
    // them, so the draw sequence does not depend on the kind chosen.
    for (size_t i = 0; i < o.documents; ++i) {
        std::vector<ItemRecord> items;
        // Thresholds on 0 to 99 give 70% mail, 10% calendar, 7% to-do, 5% journal and 8% contact.
        size_t kind = r.below(100);
        TIMEDATE when = dateIn2008(r);
        std::string from = person(r), to = person(r);
        if (kind < 70) {  // mail
            // A sent mail goes from the owner to `to`; a received one goes from `from` to the
            // owner.
            bool sent = r.chance(25);
            items.push_back(textItem("Form", "Memo"));
            items.push_back(textItem("From", canonical(sent ? owner : from)));
            items.push_back(textListItem(
                "SendTo", {canonical(sent ? to : owner),
                           r.chance(30) ? internet(person(r)) : canonical(person(r))}));
            if (r.chance(30)) items.push_back(textListItem("CopyTo", {internet(person(r))}));
            items.push_back(textItem("Subject", sentence(r, 2 + r.below(6))));
            items.push_back(timeItem("PostedDate", when));
            items.push_back(timeItem("DeliveredDate", when));
            // One received mail in five is kept as MIME, as Notes keeps mail from the internet.
            // Its rich body is still drawn, so that the rest of the mailbox stays as it was.
            const bool mime = !sent && i % 5 == 3;
            std::vector<ItemRecord> richBody;
            // A MIME mail still draws its rich body, but into the discarded `richBody`, so that it
            // consumes the same draws as a non-MIME mail.
            addBody(mime ? richBody : items, r);
            std::string attachment;
            base::Bytes attachmentBytes;
            if (r.chance(10)) {
                attachment = std::string(r.pick(WORDS)) + "-" + std::to_string(i) + ".pdf";
                attachmentBytes = generatedBytes(attachment, 1000 + r.below(40000));
                // For MIME mails the drawn attachment is not stored as a file here; only MIME
                // shape 2 carries it inside the entity.
                if (!mime) items.push_back(attachFile(w, attachment, attachmentBytes));
            }
            if (mime) {
                // The entity is built from a separate generator seeded from the seed and the
                // index, so its draws never shift `r`. For example, i = 3, 8, 13 and 18 give
                // shapes 0, 1, 2 and 3, and i = 23 gives shape 0 again.
                Random own(o.seed * 1000003 + i);
                items.push_back(textItem("$NoteHasNativeMIME", "1"));
                items.push_back(textItem("MIME_Version", "1.0"));
                addMimeItems(w, "Body", mimeEntity(own, (i / 5) % 4, attachment, attachmentBytes),
                             items);
            }
            NoteOptions opt;
            opt.created = when;
            NOTEID id = w.addNote(items, opt);
            mails.push_back(id);
            // Every mail goes into "($All)"; sent mails also go into "($Sent)".
            views["($All)"].push_back(id);
            if (sent) {
                views["($Sent)"].push_back(id);
            } else {
                // A received mail goes to the inbox 70% of the time, trash 5%, junk 3% and the
                // drafts view 2%, and to one of the four nested folders otherwise.
                size_t where = r.below(100);
                if (where < 70)
                    folders["($Inbox)"].push_back(id);
                else if (where < 75)
                    folders["($Trash)"].push_back(id);
                else if (where < 78)
                    folders["($JunkMail)"].push_back(id);
                else if (where < 80)
                    views["($Drafts)"].push_back(id);
                else
                    folders[nested[r.below(4)]].push_back(id);
            }
            // Mails skip the note-adding code below, because they were already added and filed
            // above.
            continue;
        }
        if (kind < 80) {  // calendar entry
            items.push_back(textItem("Form", "Appointment"));
            items.push_back(textItem("Subject", sentence(r, 3)));
            items.push_back(textItem("From", canonical(from)));
            items.push_back(textListItem("SendTo", {canonical(owner)}));
            items.push_back(textItem("Location", "Room " + std::to_string(1 + r.below(40))));
            items.push_back(timeItem("STARTDATETIME", when));
            // The end time is 360000 hundredths of a second, which is one hour, after the start,
            // with the start's zone and daylight-saving setting kept.
            TIMEDATE end =
                timeDateFromInstant(*unixHundredths(when) + 360000, zoneOffsetMinutes(when),
                                    observesDaylightSaving(when));
            items.push_back(timeItem("EndDateTime", end));
            addBody(items, r);
        } else if (kind < 87) {  // to-do
            items.push_back(textItem("Form", "Task"));
            items.push_back(textItem("Subject", sentence(r, 3)));
            items.push_back(textItem("From", canonical(owner)));
            items.push_back(textListItem("SendTo", {canonical(to)}));
            items.push_back(timeItem("STARTDATETIME", when));
            int y, m, d;
            // The low 24 bits of Innards[1] are passed to civilFromJulianDay with 7 added, so the
            // due date falls seven days after the start day.
            civilFromJulianDay((when.Innards[1] & 0xFFFFFF) + 7, y, m, d);
            items.push_back(timeItem("DueDate", dateOnly(y, m, d)));
            addBody(items, r);
        } else if (kind < 92) {  // journal entry
            items.push_back(textItem("Form", "Journal"));
            items.push_back(textItem("Subject", sentence(r, 4)));
            items.push_back(textItem("From", canonical(owner)));
            items.push_back(timeItem("TimeCreated", when));
            items.push_back(timeItem("DiaryDate", when));
            items.push_back(textItem("Categories", r.pick(WORDS)));
            addBody(items, r);
        } else {  // contact
            std::string first = r.pick(FIRST), last = r.pick(LAST);
            items.push_back(textItem("Form", "Person"));
            items.push_back(textItem("FirstName", first));
            items.push_back(textItem("MiddleInitial", std::string(1, char('A' + r.below(26)))));
            items.push_back(textItem("LastName", last));
            items.push_back(textItem("FullName", canonical(first + " " + last)));
            items.push_back(textItem("CompanyName", std::string(r.pick(LAST)) + " GmbH"));
            items.push_back(textItem("JobTitle", r.pick(WORDS)));
            items.push_back(textItem("InternetAddress", internet(first + " " + last)));
            // The number ranges from 100000 to 999998.
            items.push_back(textItem("OfficePhoneNumber",
                                     "+49 30 " + std::to_string(100000 + r.below(899999))));
            items.push_back(textItem("City", "Berlin"));
        }
        NoteOptions opt;
        opt.created = when;
        NOTEID id = w.addNote(items, opt);
        const char* view = kind < 80   ? "($Calendar)"
                           : kind < 87 ? "($ToDo)"
                           : kind < 92 ? "By Diary Date"
                                       : "My Contacts";
        views[view].push_back(id);
        // Calendar entries are listed in both "($Calendar)" and "($Meetings)".
        if (kind < 80) views["($Meetings)"].push_back(id);
    }

    auto add = [&](const std::string& name, bool folder, const std::vector<NOTEID>& entries) {
        w.addCollection(name, folder, entries);
    };
    add("($Inbox)", true, folders["($Inbox)"]);
    add("($Sent)", false, views["($Sent)"]);
    add("($Drafts)", false, views["($Drafts)"]);
    add("($All)", false, views["($All)"]);
    add("($Calendar)", false, views["($Calendar)"]);
    add("($Meetings)", false, views["($Meetings)"]);
    add("($ToDo)", false, views["($ToDo)"]);
    add("By Diary Date", false, views["By Diary Date"]);
    add("My Contacts", false, views["My Contacts"]);
    add("($Trash)", true, folders["($Trash)"]);
    add("($JunkMail)", true, folders["($JunkMail)"]);
    // "($Follow-Up)" and "Empty Folder" are always written with no entries.
    add("($Follow-Up)", false, {});
    for (const char* name : nested) add(name, true, folders[name]);
    add("Empty Folder", true, {});
    for (size_t v = 0; v < o.extraViews; ++v) {
        std::vector<NOTEID> slice;
        // View v takes mails v, v+E+1, v+2(E+1) and so on, where E is extraViews. With E = 2 and
        // 10 mails, view 1 gets 0, 3, 6 and 9, and view 2 gets 1, 4 and 7. Indices congruent to E
        // are in no view.
        for (size_t k = v; k < mails.size(); k += o.extraViews + 1) slice.push_back(mails[k]);
        add("View " + std::to_string(v + 1), false, slice);
    }
    for (size_t f = 0; f < o.extraFolders; ++f) {
        std::vector<NOTEID> slice;
        // Folder f takes every extraFolders-th mail starting at f, and stops at 20 entries.
        for (size_t k = f; k < mails.size() && slice.size() < 20; k += o.extraFolders)
            slice.push_back(mails[k]);
        // f = 13 gives "Archive\Year 2001\Box 2"; each year holds 12 boxes.
        add("Archive\\Year " + std::to_string(2000 + f / 12) + "\\Box " +
                std::to_string(f % 12 + 1),
            true, slice);
    }
    if (o.largeFolder && !mails.empty()) {
        std::vector<NOTEID> entries;
        // Repeats the mails cyclically; with 5 mails and largeFolder = 12, the entries are mails 0
        // to 4, 0 to 4, then 0 and 1.
        for (size_t k = 0; k < o.largeFolder; ++k) entries.push_back(mails[k % mails.size()]);
        add("Large Folder", true, entries);
    }
    // Called after every note and collection has been added.
    w.finish();
}

}  // namespace nsfgen
