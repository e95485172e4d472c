import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

T.ItemDelegate {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(Style.controlHeight, implicitContentHeight + topPadding + bottomPadding)
    padding: Style.spacing
    leftPadding: Style.spacingLarge
    rightPadding: Style.spacingLarge
    font: Style.bodyFont
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.ListItem
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        color: control.enabled ? Style.textPrimary : Style.textDisabled
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: Style.radiusSmall
        color: control.down ? Style.selection : (control.highlighted || control.hovered) ? Style.hover : "transparent"
        FocusRing { control: control; radius2: Style.radiusSmall; anchors.margins: 0 }
    }
}
