import QtQuick 2.15
import com.desktop.controls 1.0
import "."

// The call button of a conversation's header.
IconButton {
    id: button
    property var chatId: 0
    objectName: "headerCall"
    iconName: "call_20"
    text: qsTr("Call")
    visible: CallCenter.available
    onClicked: CallCenter.call(button.chatId)
}
