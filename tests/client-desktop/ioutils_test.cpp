/*
 * Tests IoUtils on file names, existence checks and operations on local files, and the image size
 * query of ImageUtils. The name tests run from tables of strings, while the others work mostly on
 * files written to a QTemporaryDir of their own, which is removed when the test ends. The
 * existence checks take bare paths or qrc: strings, whereas the file operations get URLs.
 */
#include "ioutils.h"
#include "imageutils.h"
#include "testfiles.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Turns a path into the text of a file: URL, the form the IoUtils file calls are given here;
// isResourceExist gets the bare path instead.
QString fileUrl(const QString& path)
{
    return QUrl::fromLocalFile(path).toString();
}

TEST(IoUtils, FileExtensionIsThePartAfterTheLastDot)
{
    // The extension comes back without its dot and in its original case. A leading dot counts like
    // any other, so .bashrc has the extension bashrc, and a name that ends in a dot has none.
    const struct {
        const char* name;
        const char* extension;
    } cases[] = {
        {"archive.tar.gz", "gz"}, {"README", ""}, {"name.", ""}, {".bashrc", "bashrc"}, {"photo.JPG", "JPG"},
    };
    IoUtils io;
    for (const auto& c : cases)
        EXPECT_EQ(io.getFileExtension(QString::fromUtf8(c.name)), QString::fromUtf8(c.extension)) << c.name;
}

TEST(IoUtils, EscapeFileNameReplacesReservedAndControlCharacters)
{
    // A reserved character becomes a percent sign and its code in uppercase hex: the colon, 0x3A,
    // gives %3A and a tab, 0x09, gives just %9. A name of exactly one or two dots is escaped
    // because it would mean the current or parent directory; three dots are an ordinary name.
    // Spaces, percent signs and Cyrillic letters stay as they are.
    const struct {
        QString name;
        QString escaped;
    } cases[] = {
        {QStringLiteral("\"*:/\\?<>|=;[],^"),
         QStringLiteral("%22%2A%3A%2F%5C%3F%3C%3E%7C%3D%3B%5B%5D%2C%5E")},
        {QStringLiteral("a:b.txt"), QStringLiteral("a%3Ab.txt")},
        // No leading zeros, control characters included.
        {QStringLiteral("tab\there\x01"), QStringLiteral("tab%9here%1")},
        {QStringLiteral("."), QStringLiteral("%2E")},
        {QStringLiteral(".."), QStringLiteral("%2E%2E")},
        {QStringLiteral("..."), QStringLiteral("...")},
        {QStringLiteral("Report 2024 100% ") + QString::fromUtf8("\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82.pdf"),
         QStringLiteral("Report 2024 100% ") + QString::fromUtf8("\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82.pdf")},
    };
    IoUtils io;
    for (const auto& c : cases)
        EXPECT_EQ(io.escapeFileName(c.name), c.escaped) << c.name.toStdString();
}

TEST(IoUtils, ResourcesAndFilesExist)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeTestFile(dir.path(), QStringLiteral("here.txt"), "12345"));
    const struct {
        QString url;
        bool exists;
    } cases[] = {
        {QStringLiteral("qrc:/qml/imports/com/desktop/target/design.json"), true},
        {QStringLiteral("/qml/imports/com/desktop/target/design.json"), false},
        {QStringLiteral("qrc:/qml/imports/com/desktop/target/missing.json"), false},
        {dir.filePath(QStringLiteral("here.txt")), true},
        {dir.filePath(QStringLiteral("gone.txt")), false},
    };
    IoUtils io;
    for (const auto& c : cases)
        EXPECT_EQ(io.isResourceExist(c.url), c.exists) << c.url.toStdString();
}

// Without "qrc:" a string is a file path even when it starts with ":", the
// resource system's own prefix: a file of that name in the working directory
// exists, a resource of that name does not.
TEST(IoUtils, OnlyTheQrcPrefixAsksTheResourceSystem)
{
    QTemporaryDir dir;
    // The file sits in a directory that is itself named ":", which is why the bare ":" case below
    // counts as existing.
    ASSERT_TRUE(writeTestFile(dir.path(), QStringLiteral(":/on-disk.txt"), "12345"));
    // Relative paths resolve against the working directory, which belongs to the whole process, so
    // the old one is kept to be put back. The loop uses EXPECT, not ASSERT, so a failed case still
    // reaches that restore.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const struct {
        QString url;
        bool exists;
    } cases[] = {
        {QStringLiteral(":/on-disk.txt"), true},
        {QStringLiteral("qrc:/on-disk.txt"), false},
        {QStringLiteral(":/qml/imports/com/desktop/target/design.json"), false},
        {QStringLiteral("qrc:/qml/imports/com/desktop/target/design.json"), true},
        {QStringLiteral(":"), true},
        {QStringLiteral(":/missing.txt"), false},
        {QString(), false},
    };
    IoUtils io;
    for (const auto& c : cases)
        EXPECT_EQ(io.isResourceExist(c.url), c.exists) << c.url.toStdString();
    // Must run before dir goes out of scope, or later tests would start in a directory that has
    // been removed.
    QDir::setCurrent(before);
}

TEST(IoUtils, FileQuestionsAnswerFromTheLocalPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeTestFile(dir.path(), QStringLiteral("data.bin"), "12345"));
    const QString url = fileUrl(dir.filePath(QStringLiteral("data.bin")));
    const QString missing = fileUrl(dir.filePath(QStringLiteral("missing.bin")));
    IoUtils io;
    EXPECT_TRUE(io.isFile(url));
    EXPECT_TRUE(io.isFileReadable(url));
    // A directory is not a file for isFile, though isResourceExist accepts one.
    EXPECT_FALSE(io.isFile(fileUrl(dir.path())));
    EXPECT_FALSE(io.isFile(missing));
    EXPECT_EQ(io.getFileName(url), QStringLiteral("data.bin"));
    EXPECT_EQ(qint64(io.getFileSize(url)), 5);
    // A missing file reports 0 just as an empty one would, so the size alone doesn't tell whether
    // the file exists.
    EXPECT_EQ(qint64(io.getFileSize(missing)), 0);
}

TEST(IoUtils, CopyRefusesAnExistingDestinationAndDeleteRemoves)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeTestFile(dir.path(), QStringLiteral("a.txt"), "abc"));
    const QString source = fileUrl(dir.filePath(QStringLiteral("a.txt")));
    const QString copy = fileUrl(dir.filePath(QStringLiteral("b.txt")));
    IoUtils io;
    // The order of these calls matters: the second copy fails because the first created b.txt, and
    // the second delete fails because the first removed it.
    EXPECT_TRUE(io.copyFile(source, copy));
    EXPECT_EQ(qint64(io.getFileSize(copy)), 3);
    EXPECT_FALSE(io.copyFile(source, copy));
    EXPECT_TRUE(io.deleteFile(copy));
    EXPECT_FALSE(io.deleteFile(copy));
    EXPECT_FALSE(io.isFile(copy));
}

TEST(ImageUtils, ImageSizeWithoutDecoding)
{
    QTemporaryDir dir;
    QImage image(7, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("seven.png"))));
    // Has an image suffix but holds text, so the answer must come from the content. Both this and
    // a missing file give an invalid QSize.
    ASSERT_TRUE(writeTestFile(dir.path(), QStringLiteral("text.png"), "not an image at all"));
    ImageUtils utils;
    EXPECT_EQ(utils.getImageSize(QUrl::fromLocalFile(dir.filePath(QStringLiteral("seven.png")))), QSize(7, 3));
    EXPECT_FALSE(utils.getImageSize(QUrl::fromLocalFile(dir.filePath(QStringLiteral("text.png")))).isValid());
    EXPECT_FALSE(utils.getImageSize(QUrl::fromLocalFile(dir.filePath(QStringLiteral("none.png")))).isValid());
}

} // namespace
