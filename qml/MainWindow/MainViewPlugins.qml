import QtQml 2.15
// The C++ plugins that the main view's files import and the window's files
// do not, loaded ahead of the main view's compile (application.qml). One
// missing here costs only time: the compile then waits for it.
import QtGraphicalEffects 1.15
import QtGraphicalEffects.private 1.0
import QtQuick.Layouts 1.15

QtObject {}
