import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0
import com.desktop.target 1.0

T.MenuItem {
    id: control
    property string iconName: ""
    property bool destructive: false
    // From the whole label, not the row that may elide it: the menu takes
    // the width of its widest item.
    readonly property real extraWidth: (iconName !== "" ? Style.iconSize + spacing : 0)
                                       + (checkable || subMenu ? Style.iconSizeSmall + spacing : 0)
    implicitWidth: Math.max(implicitBackgroundWidth, Math.ceil(label.implicitWidth) + extraWidth + leftPadding + rightPadding)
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
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            visible: control.iconName !== ""
            name: control.iconName
            tint: !control.enabled ? "disabled" : control.destructive ? "error" : "normal"
        }
        Text {
            textFormat: Text.PlainText
            id: label
            objectName: control.objectName !== "" ? control.objectName + "Label" : ""
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: !control.enabled ? Style.textDisabled : control.destructive ? Style.error : Style.textPrimary
            // Ends in an ellipsis only where the window is narrower than the
            // menu would be.
            width: Math.min(implicitWidth, control.availableWidth - control.extraWidth)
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
