#pragma once
// Composite-record layouts, written from the Notes C API reference (editods.h, ods.h, fontid.h
// structure entries). All structures are stored in canonical (little-endian) byte order, and
// every record starts on an even offset: an odd-length record is followed by one pad byte that
// its length does not count.
#include <cstdint>

namespace cd::detail {

// Record headers. The low byte of the signature word names the record; the high byte says how
// the length follows: 0xFF a WORD (WSIG, 4-byte header), 0x00 a DWORD (LSIG, 6-byte header),
// anything else is the length itself (BSIG, 2-byte header).
constexpr uint16_t kWordLength = 0xFF00;
constexpr size_t kBsigSize = 2;
constexpr size_t kWsigSize = 4;
constexpr size_t kLsigSize = 6;

// SIG_CD_xxx, low bytes.
enum Sig : uint8_t {
    SigV5HotspotBegin = 126,
    SigV5HotspotEnd = 127,
    SigParagraph = 129,     // BSIG, no body
    SigPabDefinition = 130, // WSIG
    SigPabReference = 131,  // BSIG
    SigText = 133,          // WSIG
    SigFontTable = 139,     // WSIG
    SigTableBegin = 163,    // BSIG
    SigTableCell = 164,     // BSIG
    SigTableEnd = 165,      // BSIG
    SigHotspotBegin = 169,  // WSIG
    SigHotspotEnd = 170,    // BSIG, no body
    SigV4HotspotBegin = 173,
    SigV4HotspotEnd = 174,
    SigHorizontalRule = 201,  // WSIG
    SigColor = 210,           // BSIG
};

// Fixed parts after the header.
// CDPABDEFINITION: PABID, JustifyMode, LineSpacing, ParagraphSpacingBefore/After, LeftMargin,
// RightMargin, FirstLineLeftMargin, Tabs (WORDs), Tab[MAXTABS=20] (SWORDs), Flags (WORD),
// TabTypes (DWORD), Flags2 (WORD).
constexpr size_t kMaxTabs = 20;
constexpr size_t kPabDefinitionBody = 9 * 2 + kMaxTabs * 2 + 2 + 4 + 2;  // 66
constexpr size_t kPabReferenceBody = 2;                                 // PABID
constexpr size_t kTextBody = 4;                                         // FONTID, then the text
constexpr size_t kFontTableBody = 2;                                    // Fonts, then CDFACEs
constexpr size_t kMaxFaceSize = 32;                                     // MAXFACESIZE
constexpr size_t kFaceSize = 2 + kMaxFaceSize;                          // CDFACE: Face, Family, Name
// CDTABLEBEGIN: LeftMargin, HorizInterCellSpace, VertInterCellSpace, V4HorizInterCellSpace,
// V4VertInterCellSpace, Flags.
constexpr size_t kTableBeginBody = 12;
// CDTABLECELL: Row, Column (BYTEs), LeftMargin, RightMargin, FractionalWidth (WORDs), Border,
// Flags (BYTEs), v42Border (WORD), RowSpan, ColumnSpan (BYTEs), BackgroundColor (WORD).
constexpr size_t kTableCellBody = 16;
constexpr size_t kTableEndBody = 4;  // Spare
// CDHOTSPOTBEGIN: Type (WORD), Flags (DWORD), DataLength (WORD), then the data.
constexpr size_t kHotspotBeginBody = 8;
// CDHRULE: Flags (DWORD), Width, Height, Color, GradientColor (WORDs).
constexpr size_t kHorizontalRuleBody = 12;
// CDCOLOR: COLOR_VALUE = Flags (WORD), Component1..4 (BYTEs: red, green, blue, unused).
constexpr size_t kColorBody = 6;

// FONTID fields in canonical order: Face, Attrib, Color, PointSize.
enum FontFace : uint8_t {
    FaceRoman = 0,
    FaceSwiss = 1,
    FaceUnicode = 2,
    FaceUserInterface = 3,
    FaceTypewriter = 4,
    StaticFontFaces = 5,  // faces at and above this come from the "$Fonts" table
};
enum FontAttrib : uint8_t {
    IsBold = 0x01,
    IsItalic = 0x02,
    IsUnderline = 0x04,
    IsStrikeout = 0x08,
};

// JUSTIFY_xxx.
enum Justify : uint16_t { JustifyLeft = 0, JustifyRight = 1, JustifyBlock = 2, JustifyCenter = 3, JustifyNone = 4 };

// HOTSPOTREC_TYPE_xxx and HOTSPOTREC_RUNFLAG_xxx.
constexpr uint16_t kHotspotTypeFile = 4;
constexpr uint16_t kHotspotTypeHotlink = 11;
constexpr uint32_t kHotspotFlagInotes = 0x00001000;

constexpr uint16_t kColorValueIsRgb = 0x0001;  // COLOR_VALUE_FLAGS_ISRGB
constexpr uint16_t kDefaultHruleWidth = 720;   // DEFAULTHRULEWIDTH, twips
constexpr uint16_t kDefaultHruleHeight = 7;    // DEFAULTHRULEHEIGHT, twips

// NOTES_COLOR_xxx: the 16 colours a FONTID's colour byte can name.
constexpr uint32_t kNotesPalette[16] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF00FF, 0xFFFF00, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x800080, 0x808000, 0x008080, 0x808080, 0xC0C0C0,
};

// Our own writing rules.
// A segment (one item of the field) stays under this size, as Notes keeps each item under 64 KB.
constexpr size_t kSegmentLimit = 64000;
// Long text is written as several CDTEXT records. A record whose text reaches this many LMBCS
// bytes is continued by the next CDTEXT of the same font (possibly empty), so that readers join
// the pieces back into one run.
constexpr size_t kTextPieceThreshold = 30000;

}  // namespace cd::detail
