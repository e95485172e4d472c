import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// A round button of the call window: accept (success), decline and hang up
// (error) or a neutral one; text is its accessible name, caption its label
// below it.
RoundButton {
    id: control
    property string kind: "neutral"
    property bool on: false
    property string caption: text
    implicitWidth: 56
    implicitHeight: 56
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    readonly property color fill: kind === "success" ? (down ? Style.successPressed : Style.success)
                                : kind === "error" ? (down ? Style.errorPressed : Style.error)
                                : on ? "#ffffff" : Qt.rgba(1, 1, 1, down ? 0.35 : 0.2)
    contentItem: Item {
        IconImage {
            anchors.centerIn: parent
            name: control.iconName
            tint: control.kind === "error" ? "onAccent" : control.kind === "success" || control.on ? "onLight" : "onDark"
        }
    }
    background: Rectangle {
        radius: width / 2
        color: control.fill
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: control.hovered && !control.down ? Style.hoverOverlay : "transparent"
        }
        FocusRing { control: control; radius2: width / 2 }
        Text {
            anchors { horizontalCenter: parent.horizontalCenter; top: parent.bottom; topMargin: Style.spacing }
            text: control.caption
            font: Style.captionFont
            color: Qt.rgba(1, 1, 1, 0.8)
        }
    }
}
