import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// An icon-only button; text is its accessible name and tool tip.
ToolButton {
    id: control
    property string toolTipText: text
    property string tint: "normal"
    // The tip beside the button, not above it: in a column of buttons (the
    // side rail) a tip above covers the button above.
    property bool toolTipBeside: false
    display: AbstractButton.IconOnly
    implicitWidth: Style.controlHeight
    implicitHeight: Style.controlHeight
    Accessible.name: text
    ToolTip.visible: hovered && toolTipText !== "" && !toolTipBeside
    ToolTip.text: toolTipText
    // The tip beside is a popup of its own: made only for the buttons that
    // show it, not with every button of a screen.
    property ToolTip besideTip: null
    function makeBesideTip() {
        if (toolTipBeside && !besideTip)
            besideTip = besideTipComponent.createObject(control)
    }
    onToolTipBesideChanged: makeBesideTip()
    Component.onCompleted: makeBesideTip()
    Component {
        id: besideTipComponent
        ToolTip {
            parent: control
            objectName: control.objectName + "ToolTip"
            visible: control.toolTipBeside && control.hovered && control.toolTipText !== ""
            text: control.toolTipText
            x: control.width + Style.spacingSmall
            y: Math.round((control.height - implicitHeight) / 2)
        }
    }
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
