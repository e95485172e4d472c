import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

T.ToolBar {
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    padding: Style.spacing
    leftPadding: Style.margin
    rightPadding: Style.margin
    font: Style.bodyFont
    Accessible.role: Accessible.ToolBar
    background: Rectangle {
        implicitHeight: Style.headerHeight
        color: Style.windowBackground
        Separator { anchors.bottom: parent.bottom; width: parent.width }
    }
}
