import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

// A list entry with a switch on the right, as in settings.
T.SwitchDelegate {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(Style.delegateHeightSmall, implicitContentHeight + topPadding + bottomPadding, implicitIndicatorHeight + topPadding + bottomPadding)
    padding: Style.spacing
    leftPadding: Style.spacingLarge
    rightPadding: Style.spacingLarge
    spacing: Style.spacing
    font: Style.bodyFont
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    // Return as Space: toggle() alone gives neither signal, and what the
    // control sets is saved on them.
    Keys.onReturnPressed: function (event) { if (!event.isAutoRepeat) { toggle(); toggled(); clicked() } }

    indicator: Rectangle {
        x: control.width - width - control.rightPadding
        y: (control.height - height) / 2
        implicitWidth: 36
        implicitHeight: Style.indicatorSize
        radius: height / 2
        color: !control.enabled ? Style.panelBackground : control.checked ? Style.accent : Style.border
        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: parent.height - 4; height: width; radius: width / 2
            color: control.enabled ? Style.textOnAccent : Style.textDisabled
            Behavior on x { NumberAnimation { duration: Style.animationDuration } }
        }
    }
    contentItem: Text {
        textFormat: Text.PlainText
        rightPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: control.enabled ? Style.textPrimary : Style.textDisabled
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: Style.radiusSmall
        color: control.down ? Style.selection : control.hovered ? Style.hover : "transparent"
        FocusRing { control: control; radius2: Style.radiusSmall; anchors.margins: 0 }
    }
}
