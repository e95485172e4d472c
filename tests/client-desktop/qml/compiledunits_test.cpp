#include "qmlscene.h"
#include "ui/shellresources.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QUrl>

#include <private/qqmlmetatype_p.h>

namespace {

// The popup notifications' own bundle, loaded by their engine.
const QStringList kNotCompiled = {QStringLiteral(":/qml/NotificationPopup.qml")};

QStringList programSources()
{
    QStringList files;
    QDirIterator it(QStringLiteral(":/qml"), {QStringLiteral("*.qml"), QStringLiteral("*.js")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!kNotCompiled.contains(file))
            files << file;
    }
    files.sort();
    return files;
}

// The program's QML and scripts come compiled with it: at a start the engine
// neither parses them nor looks for copies of them on disk. Their sources
// stay in the bundles.
TEST(CompiledUnitsTest, EveryQmlAndScriptFileOfTheProgramHasItsUnit)
{
    qmlscene::prepareProcess();
    registerShellResources();
    const QStringList files = programSources();
    for (const char* expected : {":/qml/application.qml", ":/qml/Splash/SplashView.qml",
                                 ":/qml/MainWindow/MainViewPlugins.qml",
                                 ":/qml/imports/com/desktop/controls/Button.qml",
                                 ":/qml/imports/com/desktop/common/Initials.js"})
        EXPECT_TRUE(files.contains(QLatin1String(expected))) << expected;
    for (const QString& file : files) {
        auto error = QQmlMetaType::CachedUnitLookupError::NoError;
        EXPECT_NE(QQmlMetaType::findCachedCompilationUnit(QUrl(QLatin1String("qrc") + file), &error), nullptr)
            << qPrintable(file);
    }
}

}  // namespace
