/*
 * Checks the QML translation catalogues twice: as sources and as compiled resources. The first
 * test runs the update script over temporary copies of the Russian sources, then compares the
 * results byte for byte with the originals. The second loads compiled catalogues from the resource
 * path, checks which are empty and looks up a few known strings. The tests share only the source
 * directory path and a file reader, so they can run in either order.
 */
#include "qmlscene.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>

namespace {

const QString kCatalogueSources = QStringLiteral(ZORVEK_QML_IMPORTS_DIR "/i18n");

// A file that cannot be opened reads as empty, so two unreadable files would compare equal; the
// check for "<message" below rules that out.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lupdate run over the QML tree, as the catalogues are maintained, finds
// nothing that the committed Russian catalogues lack, and every entry of them
// is translated.
TEST(QmlCataloguesTest, TheRussianCataloguesCoverEveryStringOfTheQmlTree)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The script is given this directory to work on, so the originals remain as the reference for
    // the final comparison.
    for (const char* name : {"_base_ru_RU.ts", "zorvek_ru_RU.ts"})
        ASSERT_TRUE(QFile::copy(kCatalogueSources + QLatin1Char('/') + QLatin1String(name), dir.filePath(QLatin1String(name))));

    QProcess update;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LUPDATE"), QStringLiteral(ZORVEK_LUPDATE));
    update.setProcessEnvironment(environment);
    update.start(QStringLiteral("bash"), {kCatalogueSources + QStringLiteral("/update.sh"), dir.path()});
    // False after two minutes without an end, and also when bash could not start, so the exit code
    // is read only from a finished run.
    ASSERT_TRUE(update.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(update.readAllStandardOutput() + update.readAllStandardError());
    ASSERT_EQ(update.exitCode(), 0) << qPrintable(output);
    // Matches a count that starts with a nonzero digit: "(12 new)" fails the test, "(0 new)" does
    // not.
    EXPECT_FALSE(output.contains(QRegularExpression(QStringLiteral(R"(\(([1-9][0-9]*) new)")))) << qPrintable(output);

    for (const char* name : {"_base_ru_RU.ts", "zorvek_ru_RU.ts"}) {
        const QByteArray updated = readFile(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(updated.contains("<message")) << name;
        EXPECT_FALSE(updated.contains("type=\"unfinished\"")) << name;
        EXPECT_EQ(updated, readFile(kCatalogueSources + QLatin1Char('/') + QLatin1String(name)))
            << name << ": the committed catalogue is not what lupdate makes of the sources";
    }
}

// The compiled catalogues in the resources: Russian ones hold the
// translations, the English "_base" and "zorvek" are empty, so the UI service
// skips them.
TEST(QmlCataloguesTest, TheCompiledCataloguesAreInTheResources)
{
    qmlscene::prepareProcess();
    struct Case
    {
        const char* catalogue;
        QLocale::Language language;
        QLocale::Country country;
        bool empty;
    };
    const Case cases[] = {
        {"_base", QLocale::Russian, QLocale::Russia, false},
        {"zorvek", QLocale::Russian, QLocale::Russia, false},
        {"_base", QLocale::English, QLocale::UnitedStates, true},
        {"zorvek", QLocale::English, QLocale::UnitedStates, true},
    };
    for (const auto& c : cases) {
        QTranslator translator;
        // The locale and the "_" prefix make the file name, as in "_base_ru_RU"; Qt also tries
        // shorter names when that one is absent.
        ASSERT_TRUE(translator.load(QLocale(c.language, c.country), QLatin1String(c.catalogue), QStringLiteral("_"),
                                    QStringLiteral(":/i18n")))
            << c.catalogue;
        EXPECT_EQ(translator.isEmpty(), c.empty) << c.catalogue;
    }
    QTranslator base;
    ASSERT_TRUE(base.load(QStringLiteral(":/i18n/_base_ru_RU.qm")));
    EXPECT_EQ(base.translate("ConfirmationDialog", "Cancel"), QStringLiteral("Отмена"));
    // The 5 only selects the Russian plural form; QTranslator leaves "%n" in place, since
    // QCoreApplication::translate is what substitutes the number.
    EXPECT_EQ(base.translate("UnreadIndicator", "%n unread message(s)", nullptr, 5), QStringLiteral("%n непрочитанных сообщений"));
    QTranslator product;
    ASSERT_TRUE(product.load(QStringLiteral(":/i18n/zorvek_ru_RU.qm")));
    EXPECT_EQ(product.translate("CustomTexts", "Update now"), QStringLiteral("Обновить"));
}

}  // namespace
