import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

T.RadioButton {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(Style.controlHeightSmall, implicitContentHeight, implicitIndicatorHeight) + topPadding + bottomPadding
    padding: Style.spacingSmall
    spacing: Style.spacing
    font: Style.bodyFont
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.RadioButton
    Accessible.name: text
    // Return as Space: toggle() alone gives neither signal, and what the
    // choice sets is saved on them. A chosen one stays chosen.
    Keys.onReturnPressed: function (event) {
        if (event.isAutoRepeat)
            return
        if (!checked) {
            toggle()
            toggled()
        }
        clicked()
    }

    indicator: Rectangle {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: Style.indicatorSize
        implicitHeight: Style.indicatorSize
        radius: width / 2
        color: Style.surface
        border.width: 2 * Style.borderWidth
        border.color: !control.enabled ? Style.textDisabled : (control.checked || control.hovered) ? Style.accent : Style.border
        Rectangle {
            anchors.centerIn: parent
            width: 10; height: 10; radius: 5
            visible: control.checked
            color: control.enabled ? (control.down ? Style.accentPressed : Style.accent) : Style.textDisabled
        }
        Rectangle {
            anchors.fill: parent; anchors.margins: -4; radius: width / 2; z: -1
            color: control.down ? Style.pressedOverlay : control.hovered ? Style.hoverOverlay : "transparent"
        }
        FocusRing { control: control; radius2: width / 2 }
    }
    contentItem: Text {
        textFormat: Text.PlainText
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: control.enabled ? Style.textPrimary : Style.textDisabled
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
