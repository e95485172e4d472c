import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

T.TextArea {
    id: control
    property bool error: false
    // What the edit menu's Paste does instead of pasting text (see TextEditMenu).
    property var pasteHandler: null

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

    // The right button opens the edit menu (made at the first use: a window
    // has many fields); the left one stays the field's own.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        cursorShape: Qt.IBeamCursor
        onClicked: function (mouse) {
            editMenu.active = true
            editMenu.item.openAt(mouse.x, mouse.y)
        }
    }
    Loader {
        id: editMenu
        active: false
        sourceComponent: TextEditMenu { target: control; paste: control.pasteHandler }
    }
    Keys.onMenuPressed: {
        editMenu.active = true
        editMenu.item.openAt(cursorRectangle.x, cursorRectangle.y + cursorRectangle.height)
    }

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
