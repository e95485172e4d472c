/*
 * Holds the one probe that tests and QML share, and registers the QML types of the tests.
 */
#include "uitestprobe.h"

#include "ui/qmlregistration.h"

#include <QQmlEngine>

UiTestProbe& UiTestProbe::instance()
{
    static UiTestProbe probe;
    return probe;
}

void registerUiTestTypes()
{
    // The static's initialiser runs on the first call alone, so SetUp can call this before every
    // test.
    static const bool registered = [] {
        // Every engine of every test reaches the same probe; none deletes it.
        qmlRegisterSingletonType<UiTestProbe>("UiTest", 1, 0, "Probe", [](QQmlEngine*, QJSEngine*) -> QObject* {
            return QmlRegistration::programOwned(&UiTestProbe::instance());
        });
        qmlRegisterType<Int64Holder>("UiTest", 1, 0, "Int64Holder");
        QmlRegistration::uncreatable<UiTestEntity>("UiTest", "UiTestEntity");
        return true;
    }();
    Q_UNUSED(registered)
}
