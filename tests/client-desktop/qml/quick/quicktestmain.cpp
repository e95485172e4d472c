#include "../qmlscene.h"
#include "support/guisanitizeroptions.h"
#include "core/utils/threadsanitizeroptions.h"

#include <QObject>
#include <QtQuickTest>

// The Qt Quick Test cases of the components, on engines set up as the
// program's.
class QuickTestSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable() { qmlscene::prepareProcess(); }
    void qmlEngineAvailable(QQmlEngine* engine) { qmlscene::prepareEngine(engine); }
    // Before Qt Quick Test ends its application object.
    void cleanupTestCase() { keepGlDriversLoaded(); }
};

QUICK_TEST_MAIN_WITH_SETUP(desktop_qml, QuickTestSetup)

#include "quicktestmain.moc"
