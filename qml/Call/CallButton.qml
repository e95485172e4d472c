import QtQuick 2.15
import com.desktop.controls 1.0
import "."

// The call button of a conversation's header.
IconButton {
    id: button
    property var chatId: 0
    // Whether the chat has somebody to call (not the chat of the device
    // notices, nor one the user was excluded from).
    property bool callable: true
    objectName: "headerCall"
    iconName: "call_20"
    text: qsTr("Call")
    visible: CallCenter.available && callable
    onClicked: CallCenter.call(button.chatId)
}
