// The Lato faces' size program ended early where it turns their hinting off:
// every glyph still loads as before, at every size, hinted or not.
#include "ui/prepshortcut.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainterPath>
#include <QRawFont>
#include <QResource>
#include <QtEndian>

#include <cstring>

namespace {

const QStringList kLatoFaces{QStringLiteral("Regular"), QStringLiteral("Italic"), QStringLiteral("Medium"),
                             QStringLiteral("MediumItalic"), QStringLiteral("Bold"), QStringLiteral("BoldItalic")};

QByteArray systemFace(const QString& style)
{
    QFile file(QStringLiteral(ZORVEK_LATO_DIR "/Lato-%1.ttf").arg(style));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Table
{
    qint64 entry = -1;
    quint32 offset = 0;
    quint32 length = 0;
};

Table tableOf(const QByteArray& face, const char* tag)
{
    const int tables = qFromBigEndian<quint16>(face.constData() + 4);
    for (int i = 0; i < tables; ++i) {
        const char* entry = face.constData() + 12 + 16 * i;
        if (std::memcmp(entry, tag, 4) == 0)
            return {12 + 16 * i, qFromBigEndian<quint32>(entry + 8), qFromBigEndian<quint32>(entry + 12)};
    }
    return {};
}

QByteArray programOf(const QByteArray& face)
{
    const Table prep = tableOf(face, "prep");
    return prep.entry < 0 ? QByteArray() : face.mid(int(prep.offset), int(prep.length));
}

// MPPEM, PUSHW 200, GT, IF, PUSHB 160 1 1, INSTCTRL, JMPR, EIF: above 200
// pixels per em grid-fitting is turned off and the jump of 160 from the JMPR
// at byte 12 ends the 172 bytes.
const QByteArray kShortenedStart = QByteArray::fromHex("004bb800c85258b2a001018e1c59");

TEST(PrepShortcutTest, EachLatoFaceGetsTheShortcutAndKeepsTheRestOfItsProgram)
{
    for (const QString& style : kLatoFaces) {
        SCOPED_TRACE(style.toStdString());
        const QByteArray face = systemFace(style);
        ASSERT_FALSE(face.isEmpty());
        const QByteArray before = programOf(face);
        ASSERT_EQ(before.size(), 170);

        const QByteArray after = programOf(PrepShortcut::withShortcut(face));
        EXPECT_EQ(after.left(kShortenedStart.size()).toHex(), kShortenedStart.toHex());
        EXPECT_EQ(after.mid(kShortenedStart.size()).toHex(), before.mid(12).toHex());
    }
}

// What a face reads as: each glyph's advance, outline and hinted picture.
struct Looks
{
    QVector<QPointF> advances;
    QVector<QPainterPath> outlines;
    QVector<QImage> pictures;
};

Looks looksOf(const QByteArray& face, qreal pixelSize, QFont::HintingPreference hinting)
{
    const QRawFont font(face, pixelSize, hinting);
    const QVector<quint32> glyphs = font.glyphIndexesForString(QStringLiteral("Search Chats gjQ@&%1 Ячейка"));
    Looks looks;
    looks.advances = font.advancesForGlyphIndexes(glyphs);
    for (quint32 glyph : glyphs) {
        looks.outlines.append(font.pathForGlyph(glyph));
        looks.pictures.append(font.alphaMapForGlyph(glyph, QRawFont::PixelAntialiasing));
    }
    return looks;
}

TEST(PrepShortcutTest, GlyphsLoadAsBeforeAtEverySizeHintedOrNot)
{
    // Either side of the 200 pixels per em where the faces stop hinting; Qt
    // reads the outlines at the unscaled size (2000) whatever the size.
    const qreal sizes[] = {8, 11, 13, 16, 24, 199, 200, 201};
    const QFont::HintingPreference hintings[] = {QFont::PreferFullHinting, QFont::PreferVerticalHinting,
                                                 QFont::PreferNoHinting};
    for (const QString& style : {QStringLiteral("Regular"), QStringLiteral("BoldItalic")}) {
        const QByteArray face = systemFace(style);
        const QByteArray shortened = PrepShortcut::withShortcut(face);
        ASSERT_NE(shortened, face);
        for (qreal size : sizes) {
            for (QFont::HintingPreference hinting : hintings) {
                SCOPED_TRACE(QStringLiteral("%1 %2 px hinting %3").arg(style).arg(size).arg(hinting).toStdString());
                const Looks expected = looksOf(face, size, hinting);
                const Looks actual = looksOf(shortened, size, hinting);
                ASSERT_FALSE(expected.pictures.isEmpty());
                EXPECT_EQ(actual.advances, expected.advances);
                EXPECT_EQ(actual.outlines, expected.outlines);
                EXPECT_EQ(actual.pictures, expected.pictures);
            }
        }
    }
    // The comparison sees the hinting: at a text's size it changes the glyphs.
    const QByteArray face = systemFace(QStringLiteral("Regular"));
    EXPECT_NE(looksOf(face, 11, QFont::PreferFullHinting).pictures,
              looksOf(face, 11, QFont::PreferNoHinting).pictures);
}

TEST(PrepShortcutTest, FacesItDoesNotFitAreLeftAsTheyAre)
{
    const QByteArray lato = systemFace(QStringLiteral("Regular"));
    ASSERT_FALSE(lato.isEmpty());
    const Table prep = tableOf(lato, "prep");
    ASSERT_GE(prep.entry, 0);

    QByteArray otherProgram = lato;
    otherProgram[int(prep.offset) + 9] = 2;  // INSTCTRL's value: not "grid-fitting off"
    QByteArray noRoom = lato;
    // The table after the program moved up to its last byte.
    const Table next = tableOf(lato, "cvt ");
    ASSERT_EQ(next.offset, prep.offset + prep.length + 2);
    qToBigEndian<quint32>(prep.offset + prep.length, noRoom.data() + next.entry + 8);
    QByteArray noDirectory = lato;
    qToBigEndian<quint16>(0xffff, noDirectory.data() + 4);
    QFile rounded(QStringLiteral(":/qml/imports/com/desktop/target/fonts/Dosis-Bold.otf"));
    ASSERT_TRUE(rounded.open(QIODevice::ReadOnly));

    const struct
    {
        const char* name;
        QByteArray face;
    } cases[] = {
        {"no face", QByteArrayLiteral("not a font at all")},
        {"a face cut short", lato.left(int(prep.offset) + 6)},
        {"more tables than bytes", noDirectory},
        {"a PostScript face", rounded.readAll()},
        {"another program", otherProgram},
        {"no padding to grow into", noRoom},
        {"the shortcut already there", PrepShortcut::withShortcut(lato)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(PrepShortcut::editsFor(c.face.constData(), c.face.size()).isEmpty());
        EXPECT_EQ(PrepShortcut::withShortcut(c.face), c.face);
    }
}

TEST(PrepShortcutTest, InPlaceOnlyInTheProgramsOwnMemory)
{
    const QByteArray lato = systemFace(QStringLiteral("Medium"));
    ASSERT_FALSE(lato.isEmpty());

    // A face on the heap: not the program's image.
    QByteArray copy = lato;
    copy.detach();
    EXPECT_FALSE(PrepShortcut::applyInPlace(reinterpret_cast<const uchar*>(copy.constData()), copy.size()));
    EXPECT_EQ(copy, lato);

    // The uncompressed resource, read-only in the program's image (a start
    // of the interface in this process may have given it the shortcut).
    const QResource resource(QStringLiteral(":/qml/imports/com/desktop/target/fonts/Lato-Medium.ttf"));
    ASSERT_TRUE(resource.isValid());
    ASSERT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);
    PrepShortcut::applyInPlace(resource.data(), resource.size());
    const QByteArray stored(reinterpret_cast<const char*>(resource.data()), int(resource.size()));
    EXPECT_TRUE(stored == PrepShortcut::withShortcut(lato));
    EXPECT_FALSE(PrepShortcut::applyInPlace(resource.data(), resource.size()));
}

}  // namespace
