import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0
import com.desktop.target 1.0

// A list entry with a check box on the right, as in settings.
T.CheckDelegate {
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
        implicitWidth: Style.indicatorSize
        implicitHeight: Style.indicatorSize
        radius: Style.radiusSmall
        color: control.checkState !== Qt.Unchecked ? (control.enabled ? Style.accent : Style.textDisabled) : Style.surface
        border.width: control.checkState !== Qt.Unchecked ? 0 : 2 * Style.borderWidth
        border.color: control.enabled ? Style.border : Style.textDisabled
        Image {
            anchors.centerIn: parent
            visible: control.checkState === Qt.Checked
            sourceSize: Qt.size(Style.iconSizeSmall, Style.iconSizeSmall)
            source: visible ? Theme.themedUrl(Qt.resolvedUrl("images/check_16.svg"), "onAccent") : ""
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
