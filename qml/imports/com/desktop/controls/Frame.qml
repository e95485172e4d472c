import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

T.Frame {
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    padding: Style.margin
    font: Style.bodyFont
    background: Rectangle {
        radius: Style.radiusLarge
        color: Style.surface
        border.width: Style.borderWidth
        border.color: Style.separator
    }
}
