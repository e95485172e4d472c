import QtQuick 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The progress of an upload or download as a ring around a stop button;
// a click stops the transfer (or starts it, when it waits).
Item {
    id: ring
    property real progress: 0
    property bool running: true
    property string iconName: running ? "close_20" : "download_20"
    signal clicked()
    implicitWidth: 44
    implicitHeight: 44
    Accessible.role: Accessible.Button
    Accessible.name: running ? qsTr("Stop, %1 %").arg(Math.round(progress * 100)) : qsTr("Download")

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(0, 0, 0, 0.45)
    }
    DonutProgressBar {
        anchors.fill: parent
        anchors.margins: 3
        visible: ring.running
        color: "white"
        progressLineWidth: 3
        progress: ring.progress
    }
    IconImage {
        anchors.centerIn: parent
        name: ring.iconName
        tint: "onDark"
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: ring.clicked()
    }
}
