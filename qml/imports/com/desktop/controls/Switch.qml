import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

T.Switch {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(Style.controlHeightSmall, implicitContentHeight, implicitIndicatorHeight) + topPadding + bottomPadding
    padding: Style.spacingSmall
    spacing: Style.spacing
    font: Style.bodyFont
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    // Return as Space: toggle() alone gives neither signal, and what the
    // control sets is saved on them.
    Keys.onReturnPressed: function (event) { if (!event.isAutoRepeat) { toggle(); toggled(); clicked() } }

    indicator: Rectangle {
        x: control.mirrored ? control.width - width - control.rightPadding : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 36
        implicitHeight: Style.indicatorSize
        radius: height / 2
        color: !control.enabled ? Style.panelBackground
               : control.checked ? (control.down ? Style.accentPressed : Style.accent) : Style.border
        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: parent.height - 4; height: width; radius: width / 2
            color: control.enabled ? Style.textOnAccent : Style.textDisabled
            Behavior on x { NumberAnimation { duration: Style.animationDuration } }
        }
        Rectangle {
            anchors.fill: parent; anchors.margins: -3; radius: height / 2; z: -1
            color: control.down ? Style.pressedOverlay : control.hovered ? Style.hoverOverlay : "transparent"
        }
        FocusRing { control: control; radius2: height / 2 }
    }
    contentItem: Text {
        textFormat: Text.PlainText
        leftPadding: control.mirrored ? 0 : control.indicator.width + control.spacing
        rightPadding: control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: control.enabled ? Style.textPrimary : Style.textDisabled
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
