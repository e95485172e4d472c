import QtQuick 2.15
import QtQuick.Window 2.15

// A minimal main window: what the UI service adds to a bare engine's start
// shows beside it.
Window {
    width: 320
    height: 240
    visible: true
    color: "white"

    Text {
        anchors.centerIn: parent
        text: qsTr("Hello")
    }
}
