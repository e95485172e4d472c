import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// The text being written: Enter sends it, Shift+Enter breaks the line.
Rectangle {
    id: pane
    signal sendRequested(string text)
    readonly property alias text: input.text
    color: Style.windowBackground
    implicitHeight: Math.min(input.implicitHeight, 200) + 2 * Style.spacing
    height: implicitHeight

    function send() {
        const text = input.text.trim()
        if (text === "")
            return
        pane.sendRequested(text)
        input.clear()
    }

    Separator { anchors.top: parent.top; width: parent.width }

    TextArea {
        id: input
        objectName: "messageEditor"
        anchors { left: parent.left; right: sendButton.left; verticalCenter: parent.verticalCenter
                  leftMargin: Style.margin; rightMargin: Style.spacing }
        placeholderText: qsTr("Write a message…")
        textFormat: TextEdit.PlainText
        Accessible.name: qsTr("Message")
        Keys.onPressed: function (event) {
            if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                return
            if (event.modifiers & Qt.ShiftModifier) {
                input.insert(input.cursorPosition, "\n")
            } else {
                pane.send()
            }
            event.accepted = true
        }
    }
    IconButton {
        id: sendButton
        objectName: "messageSend"
        anchors { right: parent.right; rightMargin: Style.spacing; verticalCenter: parent.verticalCenter }
        iconName: "send_20"
        enabled: input.text.trim() !== ""
        Accessible.name: qsTr("Send")
        onClicked: pane.send()
    }
}
