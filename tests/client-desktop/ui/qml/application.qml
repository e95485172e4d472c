import QtQuick 2.15
import QtQuick.Window 2.15
import com.desktop.project 1.0
import UiTest 1.0

// The tests' main window: reports what it found when it was built, and counts
// the keys that reach it.
Window {
    id: root
    objectName: "uiTestMainWindow"
    width: 320
    height: 200
    visible: true
    color: "#20406080"

    property int keyCount: 0

    Item {
        objectName: "keyReceiver"
        anchors.fill: parent
        focus: true
        Keys.onPressed: root.keyCount++
    }

    Component.onCompleted: Probe.loaded({
        "hello": qsTr("Hello"),
        "base": qsTr("Base"),
        "brand": qsTr("Brand"),
        "destination": globalNavigation.destination,
        "mainWindowDestination": Navigation.MainWindow,
        "theme": Design.theme
    })
}
