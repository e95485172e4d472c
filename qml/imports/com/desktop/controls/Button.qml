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
    // Three kinds: filled (highlighted), tonal (the default) and text (flat);
    // a destructive one is outlined in the error colour instead of tonal.
    readonly property bool tonal: !highlighted && !flat && !destructive
    readonly property color fillColor: !enabled ? (flat ? "transparent" : Style.panelBackground)
                                       : highlighted ? (control.down ? (destructive ? Style.errorPressed : Style.accentPressed) : baseColor)
                                       : tonal ? Style.tonal : "transparent"
    readonly property color textColor: !enabled ? Style.textDisabled
                                       : highlighted ? Style.textOnAccent
                                       : destructive ? Style.error : tonal ? Style.accentText : Style.accent

    Accessible.role: Accessible.Button
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Item {
        implicitWidth: labelItem.implicitWidth + (iconItem.visible ? iconItem.width + row.spacing : 0)
        implicitHeight: Math.max(labelItem.implicitHeight, control.iconName !== "" ? Style.iconSize : 0)
        Row {
            id: row
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: control.spacing
            IconImage {
                id: iconItem
                anchors.verticalCenter: parent.verticalCenter
                visible: control.iconName !== ""
                name: control.iconName
                tint: !control.enabled ? "disabled" : control.highlighted ? "onAccent" : control.destructive ? "error" : control.tonal ? "accentText" : "accent"
            }
            Text {
                textFormat: Text.PlainText
                id: labelItem
                objectName: "buttonLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.font
                color: control.textColor
                elide: Text.ElideRight
                width: Math.min(implicitWidth, row.parent.width - (iconItem.visible ? iconItem.width + row.spacing : 0))
            }
        }
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: Style.controlHeight
        radius: Style.radius
        color: control.fillColor
        border.width: control.destructive && !control.highlighted && !control.flat ? Style.borderWidth : 0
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
