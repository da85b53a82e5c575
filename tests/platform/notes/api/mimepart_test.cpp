/*
 * Tests the MIME part codec and splitter. encodeMimePart writes a fixed structure followed by
 * boundary, headers and body, and decodeMimePart reads it back and rejects lengths that do not
 * fit. itemizeMime cuts an entity into prolog, body and epilog parts, and assembleMime lays parts
 * back end to end. Most checks rest on one invariant: assembling the itemized parts reproduces the
 * input byte for byte. A random test probes that invariant with thousands of generated entities.
 */
#include "platform/notes/api/mimepart.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

using namespace nsf;

namespace {

// Reassembles parts into text. The callback stands in for fetching, by name, a body kept in a
// database object; it returns the name in angle brackets, so such bodies stay visible in the
// result.
std::string joined(const std::vector<MimePart>& parts) {
    return assembleMime(parts, [](const std::string& name) { return "<" + name + ">"; });
}

}  // namespace

TEST(MimePart, EncodesTheStructureThenBoundaryHeadersAndBody) {
    MimePart p;
    p.flags = MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS;
    p.boundary = "\r\n--b\r\n";
    p.headers = "Content-Type: text/plain\r\n\r\n";
    p.body = "hi";
    base::Bytes v = encodeMimePart(p);
    // Worked size: the boundary "\r\n--b\r\n" is 7 bytes, the headers are 24 characters plus two
    // line breaks for 28, and the body is 2. That gives 37 data bytes after the fixed structure,
    // the same value wByteCount must hold.
    ASSERT_EQ(MIME_PART_SIZE + 7 + 28 + 2, v.size());
    EXPECT_EQ(MIME_PART_VERSION, base::le16(&v[0]));
    EXPECT_EQ(3u, base::le32(&v[2]));
    EXPECT_EQ(MIME_PART_BODY, v[6]);
    EXPECT_EQ(37, base::le16(&v[8]));   // wByteCount
    EXPECT_EQ(7, base::le16(&v[10]));   // wBoundaryLen
    EXPECT_EQ(28, base::le16(&v[12]));  // wHeadersLen
    // The boundary is the first data after the structure, so it starts at offset 20; headers and
    // body follow it.
    EXPECT_EQ("\r\n--b\r\n", std::string(v.begin() + 20, v.begin() + 27));
    EXPECT_EQ(p, decodeMimePart(v));

    // A body of MIME_PART_MAX_DATA bytes plus the 35 bytes of boundary and headers exceeds the
    // limit, so encoding throws.
    p.body.assign(MIME_PART_MAX_DATA, 'x');
    EXPECT_THROW(encodeMimePart(p), std::length_error);
}

TEST(MimePart, DamagedValuesAreFormatErrors) {
    MimePart p;
    p.headers = "A: b\r\n\r\n";
    p.body = "body";
    const base::Bytes good = encodeMimePart(p);
    struct Case {
        const char* what;
        size_t at;
        uint16_t value;
        size_t cut;
    };
    // Each case damages a copy of a valid part holding 12 data bytes, 8 of headers and 4 of body.
    // Cutting it to 19 bytes leaves less than the structure. A byte count of 200 runs past the
    // end. A headers length of 13 exceeds the 12 data bytes. A boundary length of 8 plus the 8
    // header bytes makes 16, again past 12. Every case must raise a FormatError.
    for (const Case& c : std::initializer_list<Case>{
             {"shorter than the structure", 0, 0, 19},
             {"byte count past the end", 8, 200, 0},
             {"headers longer than the part", 12, 13, 0},
             {"boundary and headers longer than the part", 10, 8, 0},
         }) {
        SCOPED_TRACE(c.what);
        base::Bytes v = good;
        if (c.cut)
            v.resize(c.cut);
        else
            base::putLe16(&v[c.at], c.value);
        EXPECT_THROW(decodeMimePart(v), base::FormatError);
    }
}

TEST(MimePart, ItemizesAsNotesStoresTheParts) {
    struct Expected {
        uint8_t type;
        const char* boundary;
        const char* body;
    };
    struct Case {
        const char* what;
        std::string entity;
        std::vector<Expected> parts;
    };
    const std::string plain = "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nHello\r\n";
    const std::string mixed =
        "Content-Type: multipart/mixed;\r\n boundary=\"b1\"\r\n\r\npreamble\r\n--b1\r\n"
        "Content-Type: text/plain\r\n\r\none\r\n--b1\r\nContent-Type: text/html\r\n\r\n<p>two</p>"
        "\r\n--b1--\r\nepilogue\r\n";
    const std::string nested =
        "Content-Type: multipart/related; boundary=r\r\n\r\n--r\r\n"
        "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\n\r\nplain\r\n--a--\r\n"
        "\r\n--r\r\nContent-Type: image/png\r\nContent-ID: <i@x>\r\n\r\nPNG\r\n--r--";
    // Preamble and epilogue become PROLOG and EPILOG parts. Each boundary line, with its
    // surrounding line breaks, is stored with the part it opens, and a nested multipart header
    // starts another PROLOG part. Text with no empty line is all headers with an empty body.
    for (const Case& c : std::initializer_list<Case>{
             {"single part", plain, {{MIME_PART_BODY, "", "Hello\r\n"}}},
             {"multipart with preamble and epilogue",
              mixed,
              {{MIME_PART_PROLOG, "", "preamble"},
               {MIME_PART_BODY, "\r\n--b1\r\n", "one"},
               {MIME_PART_BODY, "\r\n--b1\r\n", "<p>two</p>"},
               {MIME_PART_EPILOG, "\r\n--b1--\r\n", "epilogue\r\n"}}},
             {"nested multipart, a part without headers, no line break at the end",
              nested,
              {{MIME_PART_PROLOG, "", ""},
               {MIME_PART_PROLOG, "--r\r\n", ""},
               {MIME_PART_BODY, "--a\r\n", "plain"},
               {MIME_PART_EPILOG, "\r\n--a--\r\n", ""},
               {MIME_PART_BODY, "\r\n--r\r\n", "PNG"},
               {MIME_PART_EPILOG, "\r\n--r--", ""}}},
             {"multipart cut short: the last part runs to the end",
              "Content-Type: multipart/mixed; boundary=z\r\n\r\n--z\r\n\r\nrest",
              {{MIME_PART_PROLOG, "", ""}, {MIME_PART_BODY, "--z\r\n", "rest"}}},
             {"multipart without its boundary in the body is one part",
              "Content-Type: multipart/mixed; boundary=q\r\n\r\nno parts\r\n",
              {{MIME_PART_BODY, "", "no parts\r\n"}}},
             {"no empty line: all headers", "Content-Type: text/plain", {{MIME_PART_BODY, "", ""}}},
         }) {
        SCOPED_TRACE(c.what);
        std::vector<MimePart> parts = itemizeMime(c.entity);
        // Whatever the split, concatenating the parts must give the entity back exactly, so no
        // character may be lost or doubled at a boundary.
        EXPECT_EQ(c.entity, joined(parts));
        ASSERT_EQ(c.parts.size(), parts.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(c.parts[i].type, parts[i].partType);
            EXPECT_EQ(c.parts[i].boundary, parts[i].boundary);
            EXPECT_EQ(c.parts[i].body, parts[i].body);
            // The has-boundary and has-headers flags must agree with whether the matching strings
            // are empty.
            EXPECT_EQ(parts[i].boundary.empty() ? 0u : MIME_PART_HAS_BOUNDARY,
                      parts[i].flags & MIME_PART_HAS_BOUNDARY);
            EXPECT_EQ(parts[i].headers.empty() ? 0u : MIME_PART_HAS_HEADERS,
                      parts[i].flags & MIME_PART_HAS_HEADERS);
        }
    }
}

// Whatever the text, the parts laid end to end give it back: delimiter lines one after the
// other, delimiters at the very start or end, nested boundaries that are prefixes of each other,
// line breaks cut in half.
TEST(MimePart, PartsLayEndToEndIntoAnyText) {
    // Hand-picked entities: consecutive delimiter lines, a closing delimiter followed by another
    // opening one, and an inner multipart that reuses the outer boundary.
    for (const char* entity : {
             "Content-Type: multipart/mixed; boundary=a\r\n\r\n--a\r\n--a\r\n--a--",
             "Content-Type: multipart/mixed; boundary=a\r\n\r\n--a\r\n--a\r\n\r\nx\r\n--a--\r\n",
             "Content-Type: multipart/mixed; boundary=a\r\n\r\n--a\r\n--a--\r\n--a\r\n",
             "Content-Type: multipart/mixed; boundary=a\r\n\r\n--a\r\n"
             "Content-Type: multipart/mixed; boundary=a\r\n\r\n--a\r\n--a\r\n\r\nx",
         }) {
        SCOPED_TRACE(entity);
        EXPECT_EQ(entity, joined(itemizeMime(entity)));
    }
    // Building blocks for random entities: the boundary and its closing form, "--ab", which begins
    // like the boundary, lone CR and LF that split line breaks, and headers that open nested
    // multiparts, one whose boundary "ab" has "a" as a prefix.
    const char* const pieces[] = {"--a",
                                  "--a--",
                                  "--ab",
                                  "\r\n",
                                  "\r",
                                  "\n",
                                  "x",
                                  "\r\n\r\n",
                                  "Content-Type: multipart/mixed; boundary=a\r\n",
                                  "Content-Type: multipart/alternative; boundary=ab\r\n"};
    // The fixed seed makes every round reproducible, and a failure reports its round number.
    std::mt19937 random(18);
    for (int round = 0; round < 5000; ++round) {
        std::string entity = "Content-Type: multipart/mixed; boundary=a\r\n\r\n";
        // Between 0 and 23 pieces are appended after the outer multipart header.
        for (int n = random() % 24; n > 0; --n) entity += pieces[random() % std::size(pieces)];
        std::string back = joined(itemizeMime(entity));
        ASSERT_EQ(entity, back) << "round " << round;
    }
}

// A part flagged as having its body in a database object holds the object's name as its body.
// Assembly asks the callback for that content instead of writing out the name.
TEST(MimePart, BodiesInObjectsAreFetchedByName) {
    std::vector<MimePart> parts(2);
    parts[0].headers = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    parts[0].partType = MIME_PART_PROLOG;
    parts[1].boundary = "--b\r\n";
    parts[1].body = "Body-2.mime";
    parts[1].flags = MIME_PART_HAS_BOUNDARY | MIME_PART_BODY_IN_DBOBJECT;
    EXPECT_EQ("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n<Body-2.mime>",
              joined(parts));
}
