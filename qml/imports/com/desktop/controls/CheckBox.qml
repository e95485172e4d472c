import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0
import com.desktop.target 1.0

T.CheckBox {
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
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: Style.indicatorSize
        implicitHeight: Style.indicatorSize
        radius: Style.radiusSmall
        color: control.checkState !== Qt.Unchecked ? (control.enabled ? (control.down ? Style.accentPressed : Style.accent) : Style.textDisabled)
                                                   : Style.surface
        border.width: control.checkState !== Qt.Unchecked ? 0 : 2 * Style.borderWidth
        border.color: !control.enabled ? Style.textDisabled : control.hovered ? Style.accent : Style.border
        Image {
            anchors.centerIn: parent
            visible: control.checkState === Qt.Checked
            sourceSize: Qt.size(Style.iconSizeSmall, Style.iconSizeSmall)
            source: Theme.themedUrl(Qt.resolvedUrl("images/check_16.svg"), "onAccent")
        }
        Rectangle {
            anchors.centerIn: parent
            visible: control.checkState === Qt.PartiallyChecked
            width: parent.width / 2; height: 2; color: Style.textOnAccent
        }
        Rectangle {
            anchors.fill: parent; anchors.margins: -4; radius: width / 2; z: -1
            color: control.down ? Style.pressedOverlay : control.hovered ? Style.hoverOverlay : "transparent"
        }
        FocusRing { control: control; radius2: Style.radiusSmall }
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
