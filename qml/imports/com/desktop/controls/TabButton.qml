import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

T.TabButton {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Style.controlHeight + Style.spacingSmall
    // Tabs as wide as their titles, so long titles are not cut.
    width: implicitWidth
    padding: Style.spacing
    leftPadding: Style.margin
    rightPadding: Style.margin
    font: Style.bodyMediumFont
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Keys.onReturnPressed: clicked()

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: !control.enabled ? Style.textDisabled : control.checked ? Style.accentText : Style.textSecondary
    }
    background: Rectangle {
        radius: Style.radiusSmall
        color: control.down ? Style.pressedOverlay : control.hovered ? Style.hoverOverlay : "transparent"
        FocusRing { control: control; radius2: Style.radiusSmall }
    }
}
