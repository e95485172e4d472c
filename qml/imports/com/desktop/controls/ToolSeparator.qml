import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

T.ToolSeparator {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    padding: vertical ? Style.spacingSmall : Style.spacing
    topPadding: vertical ? Style.spacing : Style.spacingSmall
    bottomPadding: vertical ? Style.spacing : Style.spacingSmall
    contentItem: Rectangle {
        implicitWidth: control.vertical ? Style.separatorWidth : 24
        implicitHeight: control.vertical ? 24 : Style.separatorWidth
        color: Style.separator
    }
}
