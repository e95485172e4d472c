import QtQuick 2.15
import QtQuick.Controls 2.15
import QtGraphicalEffects 1.15
import com.desktop.controls 1.0

// A round accent button floating over content (scroll to the end, new
// conversation); text is its accessible name and tool tip.
RoundButton {
    id: control
    iconName: "add_20"
    highlighted: true
    implicitWidth: Style.controlHeight + Style.spacing
    implicitHeight: implicitWidth
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    ToolTip.visible: hovered && text !== ""
    ToolTip.text: text
    Keys.onReturnPressed: clicked()
    contentItem: Item {
        IconImage { anchors.centerIn: parent; name: control.iconName; tint: "onAccent" }
    }
    background: Item {
        RectangularGlow {
            anchors.fill: circle
            glowRadius: 6
            cornerRadius: circle.radius + glowRadius
            color: Qt.rgba(Style.shadow.r, Style.shadow.g, Style.shadow.b, 0.5)
        }
        Rectangle {
            id: circle
            anchors.fill: parent
            radius: width / 2
            color: !control.enabled ? Style.textDisabled : control.down ? Style.accentPressed : Style.accent
            Rectangle {
                anchors.fill: parent; radius: width / 2
                color: control.hovered && !control.down ? Style.hoverOverlay : "transparent"
            }
        }
        FocusRing { control: control; radius2: width / 2 }
    }
}
