import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

T.ToolTip {
    id: control
    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - Style.spacingSmall
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    margins: Style.spacing
    padding: Style.spacing
    leftPadding: Style.spacingLarge
    rightPadding: Style.spacingLarge
    font: Style.captionFont
    delay: 500
    // Escape belongs to what is under the tip (a dialog, the viewer): a
    // tip that took it would leave the first press without effect.
    closePolicy: T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    contentItem: Text {
        textFormat: Text.PlainText
        objectName: "toolTipText"
        text: control.text
        font: control.font
        wrapMode: Text.Wrap
        color: Style.inverseText
    }
    background: Rectangle {
        radius: Style.radiusSmall
        color: Style.inverseSurface
        opacity: 0.92
    }
}
