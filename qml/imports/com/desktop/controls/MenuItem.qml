import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0
import com.desktop.target 1.0

T.MenuItem {
    id: control
    property string iconName: ""
    property bool destructive: false
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Style.controlHeight
    padding: Style.spacing
    leftPadding: Style.spacingLarge
    rightPadding: Style.spacingLarge
    spacing: Style.spacingLarge
    font: Style.bodyFont
    Accessible.role: Accessible.MenuItem
    Accessible.name: text

    contentItem: Row {
        spacing: control.spacing
        IconImage {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.iconName !== ""
            name: control.iconName
            tint: !control.enabled ? "disabled" : control.destructive ? "error" : "normal"
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: !control.enabled ? Style.textDisabled : control.destructive ? Style.error : Style.textPrimary
            elide: Text.ElideRight
        }
    }
    indicator: Image {
        x: control.width - width - control.rightPadding
        y: (control.height - height) / 2
        visible: control.checkable && control.checked
        sourceSize: Qt.size(Style.iconSizeSmall, Style.iconSizeSmall)
        source: Theme.themedUrl(Qt.resolvedUrl("images/check_16.svg"), "accent")
    }
    arrow: Image {
        x: control.width - width - control.rightPadding
        y: (control.height - height) / 2
        visible: control.subMenu
        sourceSize: Qt.size(Style.iconSizeSmall, Style.iconSizeSmall)
        source: Theme.themedUrl(Qt.resolvedUrl("images/arrow_right_16.svg"))
    }
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: Style.controlHeight
        radius: Style.radiusSmall
        color: control.down ? Style.selection : control.highlighted ? Style.hover : "transparent"
    }
}
