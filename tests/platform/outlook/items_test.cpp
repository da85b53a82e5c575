// Items written through the automation objects and read back from the saved PST: every DISPID
// of the table for every item class at the MAPI property the table names, dates under several
// time zones, the RTF body with its plain body, recipients, the sent flag, RFC 822 import and
// attachments.
#include <time.h>

#include <cmath>
#include <fstream>
#include <map>

#include "platform/outlook/hresult.h"
#include "platform/outlook/item_properties.h"
#include "platform/outlook/mime_import.h"
#include "platform/outlook/object_dispids.h"
#include "platform/outlook/ole_date.h"
#include "platform/outlook/standin.h"
#include "platform/outlook/store_cache.h"
#include "platform/pst/messaging/property_tags.h"
#include "platform/rtf/plain_text.h"
#include "tests/platform/outlook/standin_fixture.h"

namespace outlook {
namespace {

using namespace test;

// The tests expect the plain text of this RTF to be "Hello RTF\r\nsecond line": the font table and
// the bold group add no text, and \par becomes CRLF.
const char* const kRtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}Hello {\\b RTF}\\par second line}";
// Three entries between separators, with extra spaces and a trailing semicolon whose empty last
// piece must give no recipient. The tests store the entry without an @ with address type NOTES and
// the other two as SMTP.
const char* const kRecipients = "Ann Lee <ann@example.com>; Bob Roe/Acme;  carol@example.com ;";

// Sets TZ for the life of the object.
class ScopedTz {
public:
    // Keeps the previous TZ, if there was one, so the destructor can restore it or unset it. tzset
    // makes the C library's local-time functions use the new zone at once.
    explicit ScopedTz(const char* tz) {
        if (const char* old = ::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTz() {
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Stays empty when TZ was unset at construction, which makes the destructor unset TZ again.
    std::optional<std::string> old_;
};

// A store made through Outlook, a session on it, and an item list in a folder of it.
class ItemsTest : public StandInTest {
protected:
    // The PST is added through the Outlook application object, Outlook is quit, and an RDO session
    // then logs on. Its default store is the same file, as reopen and bySubject rely on. A fresh
    // Items folder is made there, and add() works on its item list.
    void SetUp() override {
        StandInTest::SetUp();
        pst_ = path("items.pst");
        uint32_t status = 0;
        DispatchPtr app = createObject(kOutlookProgId, status);
        DispatchPtr ns = obj(call(app, "GetNamespace", {Variant::bstr("MAPI")}));
        call(ns, "Logon", {Variant::bstr("")});
        call(ns, "AddStore", {Variant::bstr(pst_)});
        call(app, "Quit");
        session_ = createObject(kRdoSessionProgId, status);
        call(session_, "Logon", {Variant::bstr("")});
        DispatchPtr store = obj(get(obj(get(session_, "Stores")), "DefaultStore"));
        folder_ = obj(call(obj(get(obj(get(store, "IPMRootFolder")), "Folders")), "Add",
                           {Variant::bstr("Items"), Variant::bstr("IPF.Note")}));
        items_ = obj(get(folder_, "Items"));
    }
    // Adds by DISPID; the fixture setup reaches the same methods by name.
    DispatchPtr add(const char* messageClass) {
        return obj(callMethod(items_, dispid::kAdd, {Variant::bstr(messageClass)}));
    }
    // Lets go of every object, so that the store commits and closes, and opens the file.
    std::unique_ptr<pst::PstStore> reopen() {
        // Releases the fixture's own references. Each test must also reset every item or
        // collection pointer it still holds before calling reopen, or the check below fails.
        items_.reset();
        folder_.reset();
        session_.reset();
        EXPECT_EQ(nullptr, findOpenStore(pst_)) << "an object still holds the store";
        return pst::PstStore::open(pst_, false);
    }
    // The saved messages of the folder, by subject.
    static std::map<std::string, pst::Message> bySubject(const pst::PstStore& s) {
        std::map<std::string, pst::Message> out;
        // Dereferenced without a check, so this relies on the Items folder having been saved.
        pst::Nid f = *s.findFolder(s.ipmSubtree(), "Items");
        for (pst::Nid n : s.messages(f)) {
            pst::Message m = s.openMessage(n);
            // On a duplicate subject, emplace keeps the first message and drops the later one, so
            // every test gives each of its items a distinct subject. Every message must have a
            // subject.
            out.emplace(m.get(pst::PidTagSubject)->text(), std::move(m));
        }
        return out;
    }

    std::string pst_;
    DispatchPtr session_, folder_, items_;
};

// Splits at any character of seps, trims spaces only, and drops pieces that are empty or all
// spaces. For example, "Red; Blue, Green" with ";," gives Red, Blue and Green.
std::vector<std::string> splitNames(const std::string& text, const char* seps) {
    std::vector<std::string> out;
    std::string cur;
    auto flush = [&] {
        // When cur is all spaces, b is npos and the piece is dropped, so e is never used.
        size_t b = cur.find_first_not_of(' '), e = cur.find_last_not_of(' ');
        if (b != std::string::npos) out.push_back(cur.substr(b, e - b + 1));
        cur.clear();
    };
    for (char c : text) {
        if (std::strchr(seps, c)) flush();
        else cur += c;
    }
    flush();
    return out;
}

// The value the table test writes to a DISPID.
Variant sampleValue(const DispidEntry& row, size_t index) {
    // The order of the checks decides the value: the variant type is checked first, then the
    // recipient keys, then the canonical name, and then the key's property type.
    if (row.varType == VarType::Bool) return Variant::boolean(true);
    if (row.varType == VarType::I4) return Variant::i4(2);
    // Dates step by 0.75 days per index, so the fractional part cycles through .25, .0, .75 and
    // .5, and rows of one item differ in both day and time of day.
    if (row.varType == VarType::Date) return Variant::date(39522.25 + double(index) * 0.75);
    if (row.key.kind == PropertyKey::Kind::Recipients) return Variant::bstr(kRecipients);
    // Each address row gets an address numbered by its index, so rows can be told apart after the
    // round trip.
    if (std::strstr(row.canonical, "EmailAddress"))
        return Variant::bstr("user" + std::to_string(index) + "@example.com");
    if (std::strcmp(row.canonical, "PidTagRtfCompressed") == 0) return Variant::bstr(kRtf);
    if (row.key.type == PropType::MultiUnicode) return Variant::bstr("Red; Blue, Green");
    // Other text holds the DISPID in hex and some non-ASCII bytes, to show that text round-trips
    // byte for byte.
    return Variant::bstr("Text " + hr::hex(uint32_t(row.dispid)) + " \xC3\xBC");
}

// Takes the calendar day of the OLE date, drops the time of day, and reads midnight of that day as
// UTC through timegm. The test expects this for date-only properties.
uint64_t utcMidnightAsFiletime(double ole) {
    CivilTime c = *civilFromOleDate(ole);
    struct tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    return *unixToFiletime(timegm(&tm));
}
// Takes midnight of the same calendar day as local time and converts it with the local zone. Under
// America/New_York, that is 5 hours after UTC midnight in winter and 4 in summer time.
uint64_t localMidnightAsFiletime(double ole) {
    CivilTime c = *civilFromOleDate(ole);
    c.hour = c.minute = c.second = 0;
    return *localOleDateToFiletime(*oleDateFromCivil(c));
}

TEST_F(ItemsTest, EveryDispidOfEveryClassLandsAtItsMapiProperty) {
    // A fixed zone makes the expected local-to-UTC conversions the same on every machine.
    ScopedTz tz("America/New_York");
    struct Written {
        std::string messageClass;
        std::map<DispId, Variant> values;
    };
    std::vector<Written> written;
    for (const char* cls : {"IPM.Note", "IPM.Appointment", "IPM.Task", "IPM.Activity", "IPM.Contact"}) {
        Written w{cls, {}};
        DispatchPtr item = add(cls);
        ItemClass ic = itemClassOf(cls);
        size_t index = 0;
        for (const DispidEntry& row : dispidTable()) {
            // Writes only rows whose class bitmask includes this class and whose role is Value.
            // Derived rows are never written here; they are checked after the reopen.
            if (!(row.classes & uint8_t(ic)) || row.role != Role::Value) continue;
            // The subject is "RE: " plus the class. It names the message for bySubject and lets
            // the test check that the normalized subject and the conversation topic drop the
            // prefix. index advances only for rows that take a sample value.
            Variant v = row.dispid == 0x0 ? Variant::bstr(std::string("RE: ") + cls) : sampleValue(row, index++);
            putProperty(item, row.dispid, v);
            w.values[row.dispid] = v;
            // Reads back at once only plain Unicode tag strings. 0xB is left out because writing
            // 0x45 also rewrites the plain body, so what 0xB reads back depends on the table
            // order.
            if (row.varType == VarType::Bstr && row.key.kind == PropertyKey::Kind::Tag &&
                row.key.type == PropType::Unicode && row.dispid != 0xB) {
                EXPECT_EQ(v, getProperty(item, row.dispid)) << row.canonical;
            }
        }
        callMethod(item, dispid::kSave);
        written.push_back(std::move(w));
    }

    // The items made in the loop are already out of scope, so the fixture's references are the
    // only ones reopen must release.
    auto store = reopen();
    auto messages = bySubject(*store);
    for (const Written& w : written) {
        SCOPED_TRACE(w.messageClass);
        ItemClass ic = itemClassOf(w.messageClass);
        // A map holds at most one message per subject, so this checks that the item was saved
        // under its subject.
        ASSERT_EQ(1u, messages.count("RE: " + w.messageClass));
        const pst::Message& m = messages.at("RE: " + w.messageClass);
        EXPECT_EQ(w.messageClass, m.get(pst::PidTagMessageClass)->text());
        auto text = [&](DispId id) { return w.values.at(id).asBstr(); };
        auto date = [&](DispId id) { return w.values.at(id).asDate(); };
        // Turns the difference between the written dates from days into minutes and rounds it. For
        // example, a start of 39522.25 and an end of 39523.0 give 0.75 × 1440 = 1080.
        auto minutes = [&](DispId start, DispId end) {
            return int64_t(std::llround((date(end) - date(start)) * 1440));
        };
        // The value written to 0x60040051, or empty for classes without that row. It builds the
        // expected e-mail display names below.
        std::string fullName = w.values.count(0x60040051) ? text(0x60040051) : "";
        for (const DispidEntry& row : dispidTable()) {
            // Unlike the writing loop, this one also checks Derived rows.
            if (!(row.classes & uint8_t(ic))) continue;
            SCOPED_TRACE(std::string(row.canonical) + " of " + hr::hex(uint32_t(row.dispid)));
            const std::string c = row.canonical;
            // A recipient row's key id is compared with each recipient's type. Every such row was
            // written with kRecipients, so each type must hold the same three trimmed names in
            // order.
            if (row.key.kind == PropertyKey::Kind::Recipients) {
                std::vector<std::string> names;
                for (const pst::PropertyMap& r : m.recipients())
                    if (r.at(pst::PidTagRecipientType).asInt() == row.key.id)
                        names.push_back(r.at(pst::PidTagDisplayName).text());
                EXPECT_EQ((std::vector<std::string>{"Ann Lee", "Bob Roe/Acme", "carol@example.com"}), names);
                continue;
            }
            std::optional<pst::PropValue> v = readKey(*store, m, row.key);
            // PidTagBody has two writers; the later one (0x45's plain text) stands.
            if (c == "PidTagBody") {
                ASSERT_TRUE(v);
                // The expected body is pinned two ways: as the RTF converter's output and as a
                // literal.
                EXPECT_EQ(rtf::plainText(kRtf), v->text());
                EXPECT_EQ("Hello RTF\r\nsecond line", v->text());
                continue;
            }
            ASSERT_TRUE(v) << "not written";
            if (c == "PidTagMessageFlags") {
                // The sent flag was written true, so the unsent bit must be clear and the read bit
                // set.
                EXPECT_EQ(0, v->asInt() & pst::MSGFLAG_UNSENT);
                EXPECT_NE(0, v->asInt() & pst::MSGFLAG_READ);
            } else if (c == "PidTagRtfCompressed") {
                EXPECT_EQ(kRtf, m.rtfBody().value());
            } else if (c == "PidTagRtfInSync") {
                EXPECT_TRUE(v->asBool());
            } else if (c == "PidTagNormalizedSubject" || c == "PidTagConversationTopic") {
                EXPECT_EQ(w.messageClass, v->text());
            } else if (c == "PidTagDisplayTo" || c == "PidTagDisplayCc" || c == "PidTagDisplayBcc") {
                EXPECT_EQ("Ann Lee; Bob Roe/Acme; carol@example.com", v->text());
            } else if (c == "PidLidAppointmentDuration") {
                // The duration is the minutes between the values written to 0x60040042 and
                // 0x6004000A.
                EXPECT_EQ(minutes(0x60040042, 0x6004000A), v->asInt());
            } else if (c == "PidLidLogDuration") {
                EXPECT_EQ(minutes(0x6004000D, 0x16), v->asInt());
            } else if (c == "PidLidTaskDueDate" || c == "PidLidTaskStartDate" ||
                       c == "PidLidBirthdayLocal" || c == "PidLidWeddingAnniversaryLocal") {
                // Date-only properties keep the written calendar day at UTC midnight and lose the
                // time of day.
                EXPECT_EQ(utcMidnightAsFiletime(date(row.dispid)), v->asTime().ticks);
            } else if (ic == ItemClass::Task && row.role == Role::Derived) {  // PidLidCommon*
                // A task's derived dates are local midnight of the written day, converted to UTC.
                EXPECT_EQ(localMidnightAsFiletime(date(row.dispid)), v->asTime().ticks);
            } else if (c.starts_with("PidLidEmail") && c.ends_with("AddressType")) {
                EXPECT_EQ("SMTP", v->text());
            } else if (c.starts_with("PidLidEmail") && c.ends_with("DisplayName") &&
                       c.find("Original") == std::string::npos) {
                // Expects the form "Full Name (address)". With no full name written, the
                // expectation begins with " (".
                EXPECT_EQ(fullName + " (" + text(row.dispid) + ")", v->text());
            } else if (c == "PidLidAddressBookProviderArrayType") {
                // These two are fixed values the store writes, whatever value the test wrote.
                EXPECT_EQ(7, v->asInt());
            } else if (c == "PidLidAddressBookProviderEmailList") {
                EXPECT_EQ((std::vector<int64_t>{0, 1, 2}), v->asInts());
            } else if (row.key.type == PropType::Time) {
                // Every other time property holds the written local OLE date converted to UTC
                // under the New York zone.
                EXPECT_EQ(*localOleDateToFiletime(date(row.dispid)), v->asTime().ticks);
            } else if (row.key.type == PropType::Int32) {
                EXPECT_EQ(w.values.at(row.dispid).asI4(), v->asInt());
            } else if (row.key.type == PropType::MultiUnicode) {
                EXPECT_EQ(splitNames(text(row.dispid), ";,"), v->asStrings());
            } else {
                // Any row type not handled above must be plain Unicode, so a new type in the table
                // fails here until it gets its own branch.
                ASSERT_EQ(PropType::Unicode, row.key.type);
                EXPECT_EQ(text(row.dispid), v->text());
            }
        }
    }
}

TEST_F(ItemsTest, DatesAreLocalOleDatesStoredInUtc) {
    // 2008-03-15 15:04:05 UTC, as the local clock of each zone showed it.
    struct Case {
        const char* tz;
        CivilTime local;
    };
    const uint64_t expected = *unixToFiletime(1205593445);
    // Every case is the same instant on a different local clock. EST5 has a fixed offset with no
    // summer time, and America/Bogota has the same offset from a zone database entry.
    for (const Case& c : std::initializer_list<Case>{
             {"EST5", {2008, 3, 15, 10, 4, 5}},              // -05:00
             {"America/Bogota", {2008, 3, 15, 10, 4, 5}},    // -05:00
             {"America/New_York", {2008, 3, 15, 11, 4, 5}},  // -04:00: summer time began March 9
             {"Europe/Berlin", {2008, 3, 15, 16, 4, 5}},     // +01:00: not yet summer time
             {"Asia/Kolkata", {2008, 3, 15, 20, 34, 5}},     // +05:30
             {"UTC", {2008, 3, 15, 15, 4, 5}},
         }) {
        SCOPED_TRACE(c.tz);
        // The zone must be in force while the date is written, because the conversion to UTC
        // happens at write time; after the loop, the zone in force is no longer the one used.
        ScopedTz tz(c.tz);
        DispatchPtr mail = add("IPM.Note");
        putProperty(mail, 0x0, Variant::bstr(c.tz));
        double ole = *oleDateFromCivil(c.local);
        putProperty(mail, 0x38, Variant::date(ole));
        // The readback is the same local OLE date, so the conversion round-trips within one zone.
        EXPECT_EQ(Variant::date(ole), getProperty(mail, 0x38));
        DispatchPtr appt = add("IPM.Appointment");
        putProperty(appt, 0x0, Variant::bstr(std::string("appointment ") + c.tz));
        putProperty(appt, 0x60040042, Variant::date(ole));
        callMethod(mail, dispid::kSave);
        callMethod(appt, dispid::kSave);
    }
    auto store = reopen();
    auto messages = bySubject(*store);
    for (const char* tz : {"EST5", "America/Bogota", "America/New_York", "Europe/Berlin", "Asia/Kolkata", "UTC"}) {
        SCOPED_TRACE(tz);
        EXPECT_EQ(expected, messages.at(tz).get(pst::PidTagClientSubmitTime)->asTime().ticks);
        // The appointment's start, written through 0x60040042, is read at this tag and must hold
        // the same UTC instant.
        EXPECT_EQ(expected, messages.at(std::string("appointment ") + tz).get(pst::PropTag(0x00600040))->asTime().ticks);
    }
}

TEST_F(ItemsTest, OutOfRangeDatesAndWrongTypesAreRefused) {
    DispatchPtr mail = add("IPM.Note");
    struct Case {
        const char* name;
        DispId id;
        Variant value;
        uint32_t code;
    };
    // Each case must throw an AutomationError with its own code; a write that is accepted fails
    // the test.
    for (const Case& c : std::initializer_list<Case>{
             {"a date before the year 100", 0x38, Variant::date(-700000), hr::kInvalidArg},
             {"a NaN date", 0x38, Variant::date(std::nan("")), hr::kInvalidArg},
             {"a date given as text", 0x38, Variant::bstr("2008-03-15"), hr::kTypeMismatch},
             {"a subject given as a date", 0x0, Variant::date(1), hr::kTypeMismatch},
             {"an appointment's location on a mail", 0x60040049, Variant::bstr("x"), hr::kMemberNotFound},
         }) {
        SCOPED_TRACE(c.name);
        try {
            putProperty(mail, c.id, c.value);
            ADD_FAILURE() << "accepted";
        } catch (const AutomationError& e) {
            EXPECT_EQ(c.code, e.code()) << e.what();
        }
    }
    // After three refused writes to 0x38, the property is still empty, so a refused write leaves
    // no value behind.
    EXPECT_TRUE(getProperty(mail, 0x38).isEmpty());
}

TEST_F(ItemsTest, RtfBodyKeepsThePlainBodyInStep) {
    DispatchPtr note = add("IPM.Note");
    // A new note reads back an empty string for its plain body rather than failing.
    EXPECT_EQ("", getProperty(note, 0xB).asBstr());
    putProperty(note, 0x45, Variant::bstr(kRtf));
    // Writing the RTF body derives the plain body from it.
    EXPECT_EQ("Hello RTF\r\nsecond line", getProperty(note, 0xB).asBstr());
    EXPECT_EQ(kRtf, getProperty(note, 0x45).asBstr());
    // The mail transfer's rule: a longer plain text replaces the derived one.
    putProperty(note, 0xB, Variant::bstr("Hello RTF\r\nsecond line and more"));
    EXPECT_EQ("Hello RTF\r\nsecond line and more", getProperty(note, 0xB).asBstr());
    // Replacing the plain body leaves the RTF body as it was.
    EXPECT_EQ(kRtf, getProperty(note, 0x45).asBstr());

    // The same body compressed beforehand, as another thread makes it: the same properties.
    DispatchPtr prepared = add("IPM.Note");
    // Takes the RTF already compressed, together with its plain text, and must leave the item as a
    // 0x45 write would.
    callMethod(prepared, dispid::kSetRtfBody,
               {Variant::byteArray(compressedRtfBody(kRtf)), Variant::bstr(rtf::plainText(kRtf))});
    EXPECT_EQ("Hello RTF\r\nsecond line", getProperty(prepared, 0xB).asBstr());
    EXPECT_EQ(kRtf, getProperty(prepared, 0x45).asBstr());
    // RTF given as text rather than as a byte array is refused.
    EXPECT_THROW(callMethod(prepared, dispid::kSetRtfBody,
                            {Variant::bstr(kRtf), Variant::bstr("Hello")}),
                 AutomationError);
}

TEST_F(ItemsTest, SentFlagAndRecipientsAsText) {
    DispatchPtr mail = add("IPM.Post");
    EXPECT_FALSE(getProperty(mail, 0x41).asBool());  // a new item is unsent
    putProperty(mail, 0x0, Variant::bstr("recipients"));
    putProperty(mail, 0x40, Variant::bstr("first@example.com"));
    // A second write to 0x40 replaces the earlier recipients of that kind rather than adding to
    // them.
    putProperty(mail, 0x40, Variant::bstr(kRecipients));  // replaces the first To
    putProperty(mail, 0x42, Variant::bstr("CN=Dan/O=Acme"));
    putProperty(mail, 0x43, Variant::bstr(""));
    putProperty(mail, 0x41, Variant::boolean(true));
    EXPECT_TRUE(getProperty(mail, 0x41).asBool());
    // Reads back as the trimmed names joined by "; ", with the empty trailing piece dropped.
    EXPECT_EQ("Ann Lee; Bob Roe/Acme; carol@example.com", getProperty(mail, 0x40).asBstr());
    callMethod(mail, dispid::kSave);
    mail.reset();
    auto store = reopen();
    auto messages = bySubject(*store);
    const pst::Message& m = messages.at("recipients");
    EXPECT_EQ(0, m.get(pst::PidTagMessageFlags)->asInt() & pst::MSGFLAG_UNSENT);
    struct Row {
        int64_t type;
        std::string name, address, addressType;
    };
    std::vector<Row> rows;
    for (const pst::PropertyMap& r : m.recipients())
        rows.push_back({r.at(pst::PidTagRecipientType).asInt(), r.at(pst::PidTagDisplayName).text(),
                        r.at(pst::PidTagEmailAddress).text(), r.at(pst::PidTagAddressType).text()});
    // Three rows come from kRecipients and one of type 2 comes from 0x42; the empty string written
    // to 0x43 adds no row.
    ASSERT_EQ(4u, rows.size());
    // An entry in the "Name <address>" form splits into name and SMTP address. An entry without an
    // @ becomes its own address with type NOTES.
    const Row expected[] = {{1, "Ann Lee", "ann@example.com", "SMTP"},
                            {1, "Bob Roe/Acme", "Bob Roe/Acme", "NOTES"},
                            {1, "carol@example.com", "carol@example.com", "SMTP"},
                            {2, "CN=Dan/O=Acme", "CN=Dan/O=Acme", "NOTES"}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].type, rows[i].type);
        EXPECT_EQ(expected[i].name, rows[i].name);
        EXPECT_EQ(expected[i].address, rows[i].address);
        EXPECT_EQ(expected[i].addressType, rows[i].addressType);
    }
    EXPECT_EQ("CN=Dan/O=Acme", m.get(pst::PidTagDisplayCc)->text());
    EXPECT_EQ("", m.get(pst::PidTagDisplayBcc)->text());
}

TEST_F(ItemsTest, AnEmptyContactAddressLeavesTheEntryOut) {
    DispatchPtr contact = add("IPM.Contact");
    putProperty(contact, 0x0, Variant::bstr("contact"));
    putProperty(contact, 0x60040035, Variant::bstr("ann@example.com"));
    putProperty(contact, 0x60040086, Variant::bstr("Ann Lee/Acme"));
    // An empty string written after an address removes the entry rather than storing empty text,
    // as the two missing properties below show.
    putProperty(contact, 0x60040035, Variant::bstr(""));
    callMethod(contact, dispid::kSave);
    contact.reset();
    auto store = reopen();
    auto messages = bySubject(*store);
    const pst::Message& m = messages.at("contact");
    // Reads a Unicode named property of the address property set by its long id.
    auto email = [&](uint32_t lid) {
        return readKey(*store, m, PropertyKey::lid(psetid::kAddress, lid, PropType::Unicode));
    };
    EXPECT_FALSE(email(0x8083));
    EXPECT_FALSE(email(0x8080));
    EXPECT_EQ("NOTES", email(0x8092)->text());
    EXPECT_EQ("Ann Lee/Acme", email(0x8090)->text());  // no full name: the address alone
    EXPECT_EQ(2, readKey(*store, m, PropertyKey::lid(psetid::kAddress, 0x8029, PropType::Int32))->asInt());
}

void writeFile(const std::string& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the file is complete when the
    // test reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(ItemsTest, ImportReadsAnRfc822FileAndMakesAMessage) {
    std::string eml = path("in.eml");
    // The encoded subject decodes to "Grüße", and the -0500 Date is the same UTC instant as in the
    // dates test. The base64 part decodes to the bytes 0 to 3.
    writeFile(eml,
              "From: Ann Lee <ann@example.com>\r\nTo: Bob <bob@example.com>, carol@example.com\r\n"
              "Cc: Dan <dan@example.com>\r\nSubject: =?utf-8?Q?Gr=C3=BC=C3=9Fe?=\r\n"
              "Date: Sat, 15 Mar 2008 10:04:05 -0500\r\nMessage-ID: <abc@example.com>\r\n"
              "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
              "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nBody text\r\n"
              "--b\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
              "Content-Disposition: attachment; filename=\"data.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
              "AAECAw==\r\n--b--\r\n");
    std::string transfer = path("aasseedd.eml");
    // Has no space after "Delivery-date:" and no final line break. Its sender has no @, which the
    // test expects to give address type NOTES.
    writeFile(transfer, "Delivery-date:03/15/2008 10:04:05 AM\r\nFrom: Ann Lee<Ann Lee/Acme>");

    DispatchPtr mail = add("IPM.Post");
    call(mail, "Import", {Variant::bstr(eml), Variant::i4(1024)});
    // Import turns the IPM.Post item into IPM.Note.
    EXPECT_EQ("IPM.Note", get(mail, "MessageClass").asBstr());
    callMethod(mail, dispid::kSave);
    // The same message parsed beforehand (on another thread, in the save road) and handed over.
    DispatchPtr parsed = add("IPM.Post");
    // Takes a ParsedMessage object made by readMessageFile. Later, the listed properties of both
    // messages must match; a plain path string is refused.
    callMethod(parsed, dispid::kImportParsed,
               {Variant::dispatch(std::make_shared<ParsedMessage>(readMessageFile(eml)))});
    // Without a subject of its own, this message would also be "Grüße", and bySubject would keep
    // only one of the two.
    putProperty(parsed, 0x0, Variant::bstr("parsed"));
    callMethod(parsed, dispid::kSave);
    EXPECT_THROW(callMethod(add("IPM.Post"), dispid::kImportParsed, {Variant::bstr(eml)}),
                 AutomationError);
    DispatchPtr notes = add("IPM.Post");
    call(notes, "Import", {Variant::bstr(transfer), Variant::i4(1024)});
    putProperty(notes, 0x0, Variant::bstr("transfer"));
    callMethod(notes, dispid::kSave);

    // Damaged input imports what can be read.
    std::string damaged = path("damaged.eml");
    // The literal holds a NUL byte, so the length is given explicitly to keep the bytes after it
    // and drop only the terminator.
    static const char kDamaged[] =
        "Subject: =?utf-8?B?broken\r\nContent-Type: multipart/mixed; boundary=\"x\"\r\n\r\n--x\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n@@@\0\xff\xfe";
    writeFile(damaged, std::string(kDamaged, sizeof kDamaged - 1));
    DispatchPtr broken = add("IPM.Post");
    // Import must not throw on damaged input.
    call(broken, "Import", {Variant::bstr(damaged), Variant::i4(1024)});
    EXPECT_EQ("IPM.Note", get(broken, "MessageClass").asBstr());
    putProperty(broken, 0x0, Variant::bstr("damaged"));
    callMethod(broken, dispid::kSave);
    broken.reset();

    DispatchPtr other = add("IPM.Post");
    struct Case {
        const char* name;
        Variant path, format;
        uint32_t code;
    };
    // A format code other than 1024 gives InvalidArg; a missing file or a directory gives
    // MapiNotFound.
    for (const Case& c : std::initializer_list<Case>{
             {"another format", Variant::bstr(eml), Variant::i4(0), hr::kInvalidArg},
             {"no such file", Variant::bstr(path("none.eml")), Variant::i4(1024), hr::kMapiNotFound},
             {"a folder", Variant::bstr(dir_), Variant::i4(1024), hr::kMapiNotFound},
         }) {
        SCOPED_TRACE(c.name);
        try {
            call(other, "Import", {c.path, c.format});
            ADD_FAILURE() << "accepted";
        } catch (const AutomationError& e) {
            EXPECT_EQ(c.code, e.code()) << e.what();
        }
    }

    // Every item pointer still held must be released before reopen; broken was already released
    // above.
    mail.reset();
    parsed.reset();
    notes.reset();
    other.reset();
    auto store = reopen();
    auto messages = bySubject(*store);
    const pst::Message& m = messages.at("Grüße");
    EXPECT_EQ("IPM.Note", m.get(pst::PidTagMessageClass)->text());
    EXPECT_EQ("Ann Lee", m.get(pst::PidTagSenderName)->text());
    EXPECT_EQ("ann@example.com", m.get(pst::PidTagSenderEmailAddress)->text());
    EXPECT_EQ("SMTP", m.get(pst::PidTagSenderAddressType)->text());
    EXPECT_EQ("Ann Lee", m.get(pst::PidTagSentRepresentingName)->text());
    // Display names only, joined by "; ". An address given without a name is used as the name.
    EXPECT_EQ("Bob; carol@example.com", m.get(pst::PidTagDisplayTo)->text());
    EXPECT_EQ("Dan", m.get(pst::PidTagDisplayCc)->text());
    EXPECT_EQ(3u, m.recipients().size());
    EXPECT_EQ(*unixToFiletime(1205593445), m.get(pst::PidTagClientSubmitTime)->asTime().ticks);
    EXPECT_EQ("<abc@example.com>", m.get(pst::PidTagInternetMessageId)->text());
    EXPECT_NE(std::string::npos, m.get(pst::PidTagBody)->text().find("Body text"));
    ASSERT_EQ(1u, m.attachments().size());
    EXPECT_EQ("data.bin", m.attachments()[0].at(pst::PidTagAttachLongFilename).text());
    EXPECT_EQ((base::Bytes{0, 1, 2, 3}), m.attachments()[0].at(pst::PidTagAttachDataBinary).asBytes());

    const pst::Message& p = messages.at("parsed");
    for (pst::PropTag tag : {pst::PidTagMessageClass, pst::PidTagSenderName, pst::PidTagDisplayTo,
                             pst::PidTagDisplayCc, pst::PidTagClientSubmitTime,
                             pst::PidTagInternetMessageId, pst::PidTagBody,
                             pst::PidTagTransportMessageHeaders})
        EXPECT_EQ(m.get(tag), p.get(tag)) << std::hex << tag.value;
    EXPECT_EQ(m.recipients().size(), p.recipients().size());
    ASSERT_EQ(1u, p.attachments().size());
    EXPECT_EQ(m.attachments()[0].at(pst::PidTagAttachDataBinary),
              p.attachments()[0].at(pst::PidTagAttachDataBinary));

    // The damaged message only has to be saved under its subject; its content is not checked.
    EXPECT_EQ(1u, messages.count("damaged"));
    const pst::Message& t = messages.at("transfer");
    EXPECT_EQ("Ann Lee", t.get(pst::PidTagSenderName)->text());
    EXPECT_EQ("Ann Lee/Acme", t.get(pst::PidTagSenderEmailAddress)->text());
    EXPECT_EQ("NOTES", t.get(pst::PidTagSenderAddressType)->text());
}

TEST_F(ItemsTest, AttachmentsAreCopiedByValueAtTheirPositions) {
    writeFile(path("one.txt"), "first");
    writeFile(path("two.bin"), std::string("\0\x01\x02", 3));
    DispatchPtr mail = add("IPM.Note");
    putProperty(mail, 0x0, Variant::bstr("attachments"));
    DispatchPtr atts = obj(getProperty(mail, dispid::kAttachments));
    // Asking twice for the attachments returns the same collection object.
    EXPECT_EQ(atts, obj(getProperty(mail, dispid::kAttachments)));
    // The arguments are source, type, position and display name; type 1 copies the content, which
    // the test name and the by-reference case show.
    callMethod(atts, dispid::kAttachmentsAdd, {Variant::bstr(path("one.txt")), Variant::i4(1), Variant::i4(1), Variant::bstr("Report 1.txt")});
    DispatchPtr second = obj(callMethod(atts, dispid::kAttachmentsAdd,
                                        {Variant::bstr(path("two.bin")), Variant::i4(1), Variant::i4(3), Variant::bstr("")}));
    EXPECT_EQ("two.bin", get(second, "FileName").asBstr());
    EXPECT_EQ(3, get(second, "Position").asI4());
    // Content held in memory comes as a byte array, named by its display name.
    callMethod(atts, dispid::kAttachmentsAdd,
               {Variant::byteArray(std::string("mem\0ory", 7)), Variant::i4(1), Variant::i4(4),
                Variant::bstr("held.bin")});
    struct Case {
        const char* name;
        std::string source;
        int32_t type;
        uint32_t code;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"by reference", path("one.txt"), 2, hr::kInvalidArg},
             {"no such file", path("gone.txt"), 1, hr::kMapiNotFound},
             {"a folder", dir_, 1, hr::kMapiNotFound},
             {"content without a name", "", 1, hr::kInvalidArg},
         }) {
        SCOPED_TRACE(c.name);
        try {
            // An empty source selects the byte-array case, given with an empty name.
            const bool content = c.source.empty();
            callMethod(atts, dispid::kAttachmentsAdd,
                       {content ? Variant::byteArray("x") : Variant::bstr(c.source),
                        Variant::i4(c.type), Variant::i4(9), Variant::bstr(content ? "" : "x")});
            ADD_FAILURE() << "accepted";
        } catch (const AutomationError& e) {
            EXPECT_EQ(c.code, e.code()) << e.what();
        }
    }
    // Refused adds leave the count at the three attachments that were accepted.
    EXPECT_EQ(3, get(atts, "Count").asI4());
    callMethod(mail, dispid::kSave);
    mail.reset();
    atts.reset();
    second.reset();
    auto store = reopen();
    auto messages = bySubject(*store);
    const pst::Message& m = messages.at("attachments");
    // Attachments keep their order of addition and their given positions.
    ASSERT_EQ(3u, m.attachments().size());
    EXPECT_EQ("Report 1.txt", m.attachments()[0].at(pst::PidTagAttachLongFilename).text());
    EXPECT_EQ(1, m.attachments()[0].at(pst::PidTagRenderingPosition).asInt());
    EXPECT_EQ((base::Bytes{'f', 'i', 'r', 's', 't'}), m.attachments()[0].at(pst::PidTagAttachDataBinary).asBytes());
    EXPECT_EQ(3, m.attachments()[1].at(pst::PidTagRenderingPosition).asInt());
    EXPECT_EQ((base::Bytes{0, 1, 2}), m.attachments()[1].at(pst::PidTagAttachDataBinary).asBytes());
    EXPECT_EQ("held.bin", m.attachments()[2].at(pst::PidTagAttachLongFilename).text());
    EXPECT_EQ(4, m.attachments()[2].at(pst::PidTagRenderingPosition).asInt());
    EXPECT_EQ((base::Bytes{'m', 'e', 'm', 0, 'o', 'r', 'y'}),
              m.attachments()[2].at(pst::PidTagAttachDataBinary).asBytes());
    EXPECT_NE(0, m.get(pst::PidTagMessageFlags)->asInt() & pst::MSGFLAG_HASATTACH);
}

}  // namespace
}  // namespace outlook

namespace outlook {
namespace {

// readpst renders contacts as vCards and appointments and tasks as iCalendar from the named
// properties: the table's keys are where Outlook (and readpst) look.
TEST_F(ItemsTest, ReadpstRendersContactsAndAppointmentsFromTheNamedProperties) {
    // Skips when the readpst tool is not on the system.
    if (!have("readpst")) GTEST_SKIP() << "readpst not installed";
    // Under UTC, the local OLE dates written below equal the Z times that the calendar output must
    // show.
    ScopedTz tz("UTC");
    DispatchPtr store = obj(get(obj(get(session_, "Stores")), "DefaultStore"));
    DispatchPtr folders = obj(get(obj(get(store, "IPMRootFolder")), "Folders"));
    DispatchPtr contacts = obj(get(obj(call(folders, "Add", {Variant::bstr("Contacts"), Variant::bstr("IPF.Contact")})), "Items"));
    DispatchPtr calendar = obj(get(obj(call(folders, "Add", {Variant::bstr("Calendar"), Variant::bstr("IPF.Appointment")})), "Items"));
    {
        // c and a live only in this block, so their references are gone before reopen.
        DispatchPtr c = obj(callMethod(contacts, dispid::kAdd, {Variant::bstr("IPM.Contact")}));
        for (auto [id, text] : std::initializer_list<std::pair<DispId, const char*>>{
                 {0x0, "Ann Lee"}, {0x60040051, "Ann Lee"}, {0x6004004D, "Ann"}, {0x60040083, "Lee"},
                 {0x6004002D, "Acme Corp"}, {0x60040077, "Engineer"}, {0x60040035, "ann@example.com"},
                 {0x6004000A, "+1 555 0100"}, {0x60040098, "+1 555 0199"}, {0x60040018, "1 Main Street"},
                 {0x6004000E, "Springfield"}}) {
            putProperty(c, id, Variant::bstr(text));
        }
        callMethod(c, dispid::kSave);
        DispatchPtr a = obj(callMethod(calendar, dispid::kAdd, {Variant::bstr("IPM.Appointment")}));
        putProperty(a, 0x0, Variant::bstr("Budget review"));
        putProperty(a, 0x60040049, Variant::bstr("Room 4"));
        putProperty(a, 0x60040042, Variant::date(*oleDateFromCivil({2008, 3, 15, 15, 4, 5})));
        putProperty(a, 0x6004000A, Variant::date(*oleDateFromCivil({2008, 3, 15, 16, 34, 5})));
        callMethod(a, dispid::kSave);
    }
    // The remaining folder and collection pointers are released so reopen finds the store closed.
    // The returned handle is dropped at once, so readpst reads a file no one holds open.
    store.reset();
    folders.reset();
    contacts.reset();
    calendar.reset();
    reopen();
    std::string out = path("readpst");
    fs::create_directories(out);
    auto [log, rc] = run("readpst -q -r -o '" + out + "' '" + pst_ + "'");
    ASSERT_EQ(0, rc) << log;
    auto [vcard, rc1] = run("cat '" + out + "/Personal Folders/Contacts/contacts'");
    for (const char* line : {"BEGIN:VCARD", "FN:Ann Lee", "N:Lee;Ann;", "EMAIL:ann@example.com",
                             "ORG:Acme Corp", "TITLE:Engineer", "TEL;TYPE=work,voice:+1 555 0100",
                             "TEL;TYPE=cell,voice:+1 555 0199"})
        EXPECT_NE(std::string::npos, vcard.find(line)) << line << "\n" << vcard;
    auto [ical, rc2] = run("cat '" + out + "/Personal Folders/Calendar/calendar'");
    // The start and end written above, 15:04:05 and 16:34:05, must appear unchanged with a Z
    // suffix.
    for (const char* line : {"BEGIN:VEVENT", "SUMMARY:Budget review", "LOCATION:Room 4",
                             "DTSTART;VALUE=DATE-TIME:20080315T150405Z", "DTEND;VALUE=DATE-TIME:20080315T163405Z"})
        EXPECT_NE(std::string::npos, ical.find(line)) << line << "\n" << ical;
}

// An HTML mail without a plain part keeps its HTML and gets the HTML's text as its plain body.
TEST_F(ItemsTest, ImportedHtmlAloneGetsAPlainBodyBeside) {
    std::string eml = path("html.eml");
    writeFile(
        eml,
        "Subject: html\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=iso-8859-1\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
        "<html><body><p>Caf=E9</p><p>menu&nbsp;today</p></body></html>\r\n");
    DispatchPtr mail = add("IPM.Post");
    call(mail, "Import", {Variant::bstr(eml), Variant::i4(1024)});
    // Paragraphs become lines separated by a blank line, &nbsp; becomes a space, and the Latin-1
    // byte arrives as UTF-8.
    EXPECT_EQ("Caf\xC3\xA9\r\n\r\nmenu today", getProperty(mail, 0xB).asBstr());
    callMethod(mail, dispid::kSave);
    mail.reset();
    auto store = reopen();
    auto messages = bySubject(*store);
    const pst::Message& m = messages.at("html");
    // The HTML is stored with its entity kept but its text converted to UTF-8.
    EXPECT_EQ("<html><body><p>Caf\xC3\xA9</p><p>menu&nbsp;today</p></body></html>\r\n",
              base::asString(m.get(pst::PidTagHtml)->asBytes()));
}

}  // namespace
}  // namespace outlook
