// Profiling builds only (ZORVEK_QML_PROFILING): with QT_QML_DEBUG defined this
// header turns the QML debugging services on for the whole program, so that
// `qmlprofiler` can attach to a client started with
// -qmljsdebugger=port:<n>,block.
#include <QQmlDebuggingEnabler>
