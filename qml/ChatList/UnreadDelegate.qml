import QtQuick 2.15
import com.desktop.controls 1.0

// Where the messages not yet read begin.
Item {
    objectName: "unreadRow"
    implicitHeight: label.implicitHeight + 2 * Style.spacing
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text
    Rectangle {
        anchors.fill: parent
        color: Style.tonal
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: qsTr("Unread messages")
        font: Style.captionFont
        color: Style.accentText
    }
}
