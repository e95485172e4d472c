import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

T.TextArea {
    id: control
    property bool error: false

    implicitWidth: Math.max(200, implicitBackgroundWidth, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(Style.inputHeight, contentHeight + topPadding + bottomPadding)
    padding: Style.spacingLarge
    topPadding: Style.spacing + 2
    bottomPadding: Style.spacing + 2
    font: Style.bodyFont
    color: enabled ? Style.textPrimary : Style.textDisabled
    selectionColor: Style.selection
    selectedTextColor: Style.textPrimary
    placeholderTextColor: Style.textSecondary
    wrapMode: TextEdit.Wrap
    selectByMouse: true
    Accessible.role: Accessible.EditableText
    Accessible.name: placeholderText
    Accessible.multiLine: true

    Text {
        textFormat: Text.PlainText
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        elide: Text.ElideRight
        visible: !control.length && !control.preeditText
    }

    background: Rectangle {
        radius: Style.radius
        color: control.enabled ? Style.surface : Style.panelBackground
        border.width: control.activeFocus || control.error ? 2 * Style.borderWidth : Style.borderWidth
        border.color: control.error ? Style.error
                      : control.activeFocus ? Style.accent
                      : control.hovered ? Style.textSecondary : Style.border
    }
}
