// The document's fonts: each face Qt chooses for its text, embedded once, and each design font of the
// document as the writer sizes and shapes it. A face hands out two-byte codes as text uses its glyphs;
// at the end of the document each face used is written as a Type0 font with its program cut down to
// those glyphs, its widths, and the ToUnicode map that says what text each code prints.
#pragma once

#include "report/Document.h"

#include <QFont>
#include <QHash>
#include <QRawFont>

#include <bit>
#include <cmath>
#include <unordered_map>
#include <vector>

typedef struct hb_font_t hb_font_t;

namespace report::detail::pdf {

class ObjectWriter;

// A face as the document embeds it. Text is written in two-byte codes numbered as they are first
// used; a code stands for one glyph and the text it prints, so that a glyph two characters share (a
// space and a no-break space) gets a code for each and a reader copies each as printed.
struct FontResource {
    QRawFont raw; // at a pixel size of its units per em: advances come in font units
    double unitsPerEm = 1000;
    bool italicFace = false;
    bool trueTypeOutlines = false; // the writer's own Latin shaping is checked on these only
    int object = 0; // the Type0 font
    QByteArray resource; // /F0, /F1, ...
    std::vector<float> advances; // by glyph, font units; NaN until asked
    std::vector<quint32> glyphOfCode{0}; // code -> glyph; code 0 is never used
    std::vector<QString> textOfCode{QString()}; // code -> the text it stands for (may be empty)
    std::vector<float> widthOfCode{NAN}; // code -> its width in thousandths of an em; NaN: its glyph's
    QHash<QString, quint32> codeOfKey; // glyph and text -> code
    std::vector<quint32> codeOfChar; // the writer's own Latin shaping: by UTF-16 unit, code + 1
    std::unordered_map<quint32, char16_t> characterOf; // glyph -> a character the font maps to it

    FontResource() = default;
    FontResource(FontResource&& o) noexcept { *this = std::move(o); }
    FontResource& operator=(FontResource&& o) noexcept;
    ~FontResource();

    bool used() const { return glyphOfCode.size() > 1; }

    // The code of `glyph` printing `text`, `width` wide where that is not the glyph's own width; 0 once
    // the font has used every two-byte code.
    quint32 code(quint32 glyph, QStringView text, float width = NAN)
    {
        QString key;
        key.reserve(text.size() + 4);
        key += QChar(char16_t(glyph >> 16));
        key += QChar(char16_t(glyph));
        const quint32 bits = std::isnan(width) ? 0xffffffffu : std::bit_cast<quint32>(width);
        key += QChar(char16_t(bits >> 16));
        key += QChar(char16_t(bits));
        key += text;
        const auto found = codeOfKey.constFind(key);
        if (found != codeOfKey.constEnd())
            return *found;
        if (glyphOfCode.size() > 0xffff)
            return 0;
        const auto c = quint32(glyphOfCode.size());
        glyphOfCode.push_back(glyph);
        textOfCode.push_back(text.toString());
        widthOfCode.push_back(width);
        codeOfKey.insert(key, c);
        return c;
    }

    // The code of a character the writer shapes itself (one glyph, the character itself).
    quint32 charCode(char16_t c, quint32 glyph)
    {
        if (codeOfChar.empty())
            codeOfChar.assign(0x2100, 0);
        quint32& slot = codeOfChar[c];
        if (slot == 0)
            slot = code(glyph, QStringView(&c, 1)) + 1;
        return slot - 1;
    }

    // A character of the font's character map that gives glyph g, 0 when none does. Shaping picks
    // glyphs a string's characters do not name (contextual forms); the map names most of them.
    char16_t characterFor(quint32 g);

    // HarfBuzz's view of the face, made when first asked for.
    hb_font_t* harfBuzz();

    // The width table's entry: whole thousandths of an em.
    double width(quint32 g) { return std::round(advance(g) * 1000 / unitsPerEm); }

    // The width table's entry for a code: its own width, or its glyph's.
    double codeWidth(quint32 code) { return std::isnan(widthOfCode[code]) ? width(glyphOfCode[code]) : double(widthOfCode[code]); }

    float advance(quint32 g)
    {
        if (g >= advances.size())
            advances.resize(std::max<size_t>(g + 1, advances.size() * 2), NAN);
        if (std::isnan(advances[g]))
            advances[g] = lookUpAdvance(g);
        return advances[g];
    }

private:
    float lookUpAdvance(quint32 g) const;
    hb_font_t* harfBuzz_ = nullptr;
};

// A design font (one entry of the document's font list) as the writer uses it.
struct DesignFont {
    int resource = -1;
    int pixels = 0; // device pixels per em
    bool underline = false;
    bool italic = false; // the design asks for italics
    QFont shapingFont;
    std::vector<quint32> glyphOf; // by UTF-16 unit below 0x2100: glyph + 1, 0 not looked up yet
    std::unordered_map<quint32, float> kerning; // first glyph << 16 | second glyph -> font units
    // How the writer's own placing (a string of Latin characters) puts a character below U+2100 at this
    // size: worked out when the character is first placed, since a statement places the same few
    // characters millions of times.
    struct Placing {
        qint64 advance = -1; // 64ths of a device pixel, before kerning; -1: not worked out yet
        quint32 glyph = 0;
        char code[4]; // the character's code, in hex
        char adjust[32]; // where no kerning follows: the array's correction of the width, ">n<", or nothing
        quint8 adjustLength = 0;
    };
    // By UTF-16 unit below 0x2100, in blocks of 256 made when a character of the block is first placed.
    std::vector<std::vector<Placing>> placing;
    // By pair of characters below U+0100, a row of 256 for each first character, made when first used;
    // font units, NaN: not looked up yet.
    std::vector<std::vector<float>> latinKerning;
    float underlinePosition = 0, underlineThickness = 0; // font units
};

class FontSet {
public:
    FontSet(ObjectWriter& objects, const TppDocument& doc) : objects_(objects), doc_(doc) { }

    FontResource& operator[](int resource) { return fonts_[size_t(resource)]; }
    const std::vector<FontResource>& fonts() const { return fonts_; }

    // The font resource of a face Qt chose. One face is embedded once, whatever style was asked for
    // (a fallback face that Qt slants for italics is the same program as the upright one).
    int resourceFor(const QRawFont& source);
    // The document's design font `index` (a valid index of its font list), made when first asked for.
    DesignFont& designFont(int index)
    {
        if (size_t(index) < designFonts_.size() && designFonts_[size_t(index)].resource >= 0)
            return designFonts_[size_t(index)];
        return makeDesignFont(index);
    }

    // The glyph of a character below U+2100 in the design font's own face, 0 when it has none.
    quint32 glyphOf(DesignFont& df, char16_t c)
    {
        quint32& slot = df.glyphOf[c];
        if (slot == 0)
            slot = lookUpGlyph(df, c) + 1;
        return slot - 1;
    }
    // The kerning between two glyphs of the design font's face, font units.
    float kern(DesignFont& df, quint32 a, quint32 b)
    {
        const auto found = df.kerning.find(a << 16 | b);
        return found != df.kerning.end() ? found->second : lookUpKerning(df, a, b);
    }

    // Writes every face: the ones used as fonts, the others as null objects. Fonts are read through
    // Qt's font engines, which belong to the event loop's thread.
    void write();

private:
    DesignFont& makeDesignFont(int index);
    quint32 lookUpGlyph(DesignFont& df, char16_t c);
    float lookUpKerning(DesignFont& df, quint32 a, quint32 b);
    void writeFont(FontResource& f);

    ObjectWriter& objects_;
    const TppDocument& doc_;
    std::vector<FontResource> fonts_;
    std::vector<DesignFont> designFonts_;
    QHash<QString, int> fontByKey_; // family, style, weight -> index into fonts
    QHash<QByteArray, int> fontByFace_; // the face's own identity -> index into fonts
};

} // namespace report::detail::pdf
