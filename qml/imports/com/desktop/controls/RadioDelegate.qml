import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

// A list entry with a radio mark on the right: one choice of several.
T.RadioDelegate {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(Style.delegateHeightSmall, implicitContentHeight + topPadding + bottomPadding, implicitIndicatorHeight + topPadding + bottomPadding)
    padding: Style.spacing
    leftPadding: Style.spacingLarge
    rightPadding: Style.spacingLarge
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
        x: control.width - width - control.rightPadding
        y: (control.height - height) / 2
        implicitWidth: Style.indicatorSize
        implicitHeight: Style.indicatorSize
        radius: width / 2
        color: Style.surface
        border.width: 2 * Style.borderWidth
        border.color: !control.enabled ? Style.textDisabled : control.checked ? Style.accent : Style.border
        Rectangle {
            anchors.centerIn: parent
            width: 10; height: 10; radius: 5
            visible: control.checked
            color: control.enabled ? Style.accent : Style.textDisabled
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
