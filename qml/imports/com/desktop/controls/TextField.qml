import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import com.desktop.controls 1.0

// error: the text is refused (shown by a red frame); errorText under the
// field is the job of the form that owns it.
T.TextField {
    id: control
    property bool error: false
    // What the edit menu's Paste does instead of pasting text (see TextEditMenu).
    property var pasteHandler: null

    implicitWidth: Math.max(200, placeholder.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Style.inputHeight
    leftPadding: Style.spacingLarge
    rightPadding: Style.spacingLarge
    topPadding: Style.spacing
    bottomPadding: Style.spacing
    font: Style.bodyFont
    color: enabled ? Style.textPrimary : Style.textDisabled
    selectionColor: Style.selection
    selectedTextColor: Style.textPrimary
    placeholderTextColor: Style.textSecondary
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true
    Accessible.role: Accessible.EditableText
    Accessible.name: placeholderText
    Accessible.description: error ? qsTr("Invalid input") : ""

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
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        elide: Text.ElideRight
        visible: !control.length && !control.preeditText
        renderType: control.renderType
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: Style.inputHeight
        radius: Style.radius
        color: control.enabled ? Style.surface : Style.panelBackground
        border.width: control.activeFocus || control.error ? 2 * Style.borderWidth : Style.borderWidth
        border.color: control.error ? Style.error
                      : control.activeFocus ? Style.accent
                      : control.hovered ? Style.textSecondary : Style.border
    }
}
