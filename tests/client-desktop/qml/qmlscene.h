#pragma once

// What a QML engine of the tests needs to load the program's modules as the
// UI service sets them up: the resources, the controls style, the Design,
// FormatUtils and AppUtils singletons and the themed "icon:" network access.

#include "appaccessmanager.h"
#include "design.h"
#include "formatutils.h"
#include "qmlresources.h"
#include "resourcebundles.h"
#include "ui/apputils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickStyle>

namespace qmlscene {

class AccessManagerFactory : public QQmlNetworkAccessManagerFactory
{
public:
    explicit AccessManagerFactory(Design* design)
        : design_(design)
    {
    }
    QNetworkAccessManager* create(QObject* parent) override { return new AppAccessManager(design_, parent); }

private:
    Design* design_;
};

inline Design*& design()
{
    static Design* instance = nullptr;
    return instance;
}

inline AccessManagerFactory*& factory()
{
    static AccessManagerFactory* instance = nullptr;
    return instance;
}

// Once per process, after the application object exists and before any
// engine.
inline void prepareProcess()
{
    if (design())
        return;
    registerResourceBundles();
    registerQmlResources();
    const QDir fonts(QStringLiteral(":/qml/imports/com/desktop/target/fonts"));
    for (const QString& name : fonts.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files))
        QFontDatabase::addApplicationFont(fonts.absoluteFilePath(name));
    QQuickStyle::setStyle(QStringLiteral(":/qml/imports/com/desktop/controls"));
    design() = new Design(QCoreApplication::instance());
    factory() = new AccessManagerFactory(design());
    // A provider rather than an instance: every engine of the process shares
    // the one Design, as the program's engines do.
    qmlRegisterSingletonType<Design>("com.desktop.project", 1, 0, "Design", [](QQmlEngine*, QJSEngine*) -> QObject* {
        QQmlEngine::setObjectOwnership(design(), QQmlEngine::CppOwnership);
        return design();
    });
    // The avatars' initials and the lists' times.
    qmlRegisterSingletonType<FormatUtils>("com.desktop.project", 1, 0, "FormatUtils",
                                          [](QQmlEngine* engine, QJSEngine*) -> QObject* { return new FormatUtils(engine); });
    // The avatars' placeholder colours of the names.
    qmlRegisterSingletonType<AppUtils>("com.desktop.project", 1, 0, "AppUtils",
                                       [](QQmlEngine* engine, QJSEngine*) -> QObject* { return new AppUtils(engine); });
}

inline void prepareEngine(QQmlEngine* engine)
{
    engine->addImportPath(QStringLiteral("qrc:/qml/imports"));
    engine->setNetworkAccessManagerFactory(factory());
}

}  // namespace qmlscene
