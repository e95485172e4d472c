import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// An icon-only button; text is its accessible name and tool tip.
ToolButton {
    id: control
    property string toolTipText: text
    property string tint: "normal"
    display: AbstractButton.IconOnly
    implicitWidth: Style.controlHeight
    implicitHeight: Style.controlHeight
    Accessible.name: text
    ToolTip.visible: hovered && toolTipText !== ""
    ToolTip.text: toolTipText
    contentItem: Item {
        implicitWidth: Style.iconSize
        implicitHeight: Style.iconSize
        IconImage {
            anchors.centerIn: parent
            name: control.iconName
            tint: !control.enabled ? "disabled" : control.checked ? "accent" : control.tint
        }
    }
}
