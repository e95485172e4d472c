import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

// highlighted: the primary action (filled with the accent); flat: a text
// button; destructive: an action that deletes or leaves.
T.Button {
    id: control
    property bool destructive: false
    property string iconName: ""

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: Style.spacing
    leftPadding: Style.margin
    rightPadding: Style.margin
    spacing: Style.spacing
    font: Style.buttonFont
    focusPolicy: Qt.StrongFocus

    readonly property color baseColor: destructive ? Style.error : Style.accent
    readonly property color fillColor: !enabled ? (highlighted ? Style.panelBackground : "transparent")
                                       : highlighted ? (control.down ? (destructive ? Style.errorPressed : Style.accentPressed) : baseColor)
                                       : "transparent"
    readonly property color textColor: !enabled ? Style.textDisabled
                                       : highlighted ? Style.textOnAccent : baseColor

    Accessible.role: Accessible.Button
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Row {
        spacing: control.spacing
        IconImage {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.iconName !== ""
            name: control.iconName
            tint: !control.enabled ? "disabled" : control.highlighted ? "onAccent" : control.destructive ? "error" : "accent"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: control.textColor
            elide: Text.ElideRight
            width: Math.min(implicitWidth, control.availableWidth - (control.iconName !== "" ? Style.iconSize + control.spacing : 0))
            horizontalAlignment: Text.AlignHCenter
        }
        x: Math.max(0, (control.availableWidth - width) / 2)
    }

    background: Rectangle {
        implicitWidth: 96
        implicitHeight: Style.controlHeight
        radius: Style.radius
        color: control.fillColor
        border.width: control.highlighted || control.flat ? 0 : Style.borderWidth
        border.color: control.enabled ? control.baseColor : Style.textDisabled
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            visible: control.enabled
            color: control.down ? Style.pressedOverlay : control.hovered ? Style.hoverOverlay : "transparent"
        }
        FocusRing { control: control; radius2: Style.radius }
    }
}
