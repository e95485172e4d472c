import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

T.ToolButton {
    id: control
    property string iconName: ""
    implicitWidth: Math.max(Style.controlHeight, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Style.controlHeight
    padding: Style.spacing
    font: Style.buttonFont
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Item {
        implicitWidth: iconName !== "" ? Style.iconSize : label.implicitWidth
        implicitHeight: Style.iconSize
        IconImage {
            anchors.centerIn: parent
            visible: control.iconName !== ""
            name: control.iconName
            tint: !control.enabled ? "disabled" : control.checked ? "accent" : "normal"
        }
        Text {
            textFormat: Text.PlainText
            id: label
            anchors.centerIn: parent
            visible: control.iconName === ""
            text: control.text
            font: control.font
            color: control.enabled ? Style.accent : Style.textDisabled
        }
    }
    background: Rectangle {
        radius: Style.radius
        color: control.down ? Style.pressedOverlay : (control.hovered || control.checked) ? Style.hoverOverlay : "transparent"
        FocusRing { control: control }
    }
}
