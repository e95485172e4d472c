import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

T.RoundButton {
    id: control
    property string iconName: ""
    implicitWidth: Math.max(Style.controlHeight, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: implicitWidth
    padding: Style.spacing
    font: Style.buttonFont
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Item {
        implicitWidth: Style.iconSize
        implicitHeight: Style.iconSize
        IconImage {
            anchors.centerIn: parent
            visible: control.iconName !== ""
            name: control.iconName
            tint: !control.enabled ? "disabled" : control.highlighted ? "onAccent" : "accentText"
        }
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            visible: control.iconName === ""
            text: control.text
            font: control.font
            color: !control.enabled ? Style.textDisabled : control.highlighted ? Style.textOnAccent : Style.accentText
        }
    }
    background: Rectangle {
        radius: width / 2
        color: !control.enabled ? Style.panelBackground
               : control.highlighted ? (control.down ? Style.accentPressed : Style.accent) : Style.tonal
        Rectangle {
            anchors.fill: parent; radius: width / 2
            color: control.down ? Style.pressedOverlay : control.hovered ? Style.hoverOverlay : "transparent"
        }
        FocusRing { control: control; radius2: width / 2 }
    }
}
