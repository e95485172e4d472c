/*
 * Checks the helpers that derive file names and random hex strings. Both name helpers insert
 * before the first dot of the file name, so a double suffix such as .tar.gz stays whole.
 */
#include "core/storages/filenameutils.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace CoreApi;

TEST(FileNameUtilsTest, NextNumberedFileName)
{
    // A number in brackets right before the suffix is counted up, also from 9 to 10. Brackets
    // around other text, or a lone closing one, belong to the name and get (1) after them.
    const struct
    {
        const char* path;
        const char* next;
    } cases[] = {
        {"C:/d/a.tar.gz", "C:/d/a(1).tar.gz"},
        {"C:/d/a(1).tar.gz", "C:/d/a(2).tar.gz"},
        {"C:/d/a(9)", "C:/d/a(10)"},
        {"a(x).txt", "a(x)(1).txt"},
        {"a.txt", "a(1).txt"},
        {"dir/readme", "dir/readme(1)"},
        {"/a)", "/a)(1)"},
        {"/root.txt", "/root(1).txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(makeNextNumberedFileName(QString::fromUtf8(c.path)), QString::fromUtf8(c.next)) << c.path;
}

TEST(FileNameUtilsTest, InsertBeforeFileSuffix)
{
    EXPECT_EQ(insertBeforeFileSuffix(QStringLiteral("dir/photo.jpg"), QLatin1Char('s')),
              QStringLiteral("dir/photos.jpg"));
    EXPECT_EQ(insertBeforeFileSuffix(QStringLiteral("dir/readme"), QLatin1Char('s')),
              QStringLiteral("dir/readmes"));
    EXPECT_EQ(insertBeforeFileSuffix(QStringLiteral("a.tar.gz"), QLatin1Char('_')),
              QStringLiteral("a_.tar.gz"));
}

TEST(FileNameUtilsTest, RandomHexStringIsUpperCaseHexOfTheLength)
{
    const QRegularExpression upperHex(QStringLiteral("^[0-9A-F]*$"));
    // Length 0 passes the pattern too, since * also matches empty text.
    for (int length : {0, 1, 5, 32}) {
        const QString value = generateRandomHexString(length);
        EXPECT_EQ(value.size(), length);
        EXPECT_TRUE(upperHex.match(value).hasMatch()) << value.toStdString();
    }
    EXPECT_NE(generateRandomHexString(32), generateRandomHexString(32));
    EXPECT_TRUE(generateRandomHexString(-3).isEmpty());
}
