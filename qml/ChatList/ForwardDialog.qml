import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.models 1.0

// Where the chosen messages go: one of the chats.
Dialog {
    id: dialog
    objectName: "forwardDialog"
    property var messageIds: []
    signal chatChosen(var chatId, var messageIds)
    parent: Overlay.overlay
    title: qsTr("Forward to…")
    width: Style.adaptiveDialogWidth
    height: Math.min(480, (parent ? parent.height : 480) - 2 * Style.adaptiveMargin)
    function openFor(ids) {
        messageIds = ids.slice()
        open()
    }

    contentItem: ListView {
        id: chats
        objectName: "forwardChats"
        clip: true
        model: chatListModel
        ScrollBar.vertical: ScrollBar {}
        delegate: ItemDelegate {
            objectName: "forwardChat:" + model.chatName
            width: ListView.view.width
            // Row 0 of the chat list stands for no chat: no row to choose.
            visible: index > 0
            height: index > 0 ? implicitHeight : 0
            text: model.chatName
            Accessible.name: text
            onClicked: {
                // Chosen before the dialog closes and its rows go.
                dialog.chatChosen(model.chatId, dialog.messageIds)
                dialog.close()
            }
        }
    }
    ChatListModel { id: chatListModel }
    footer: DialogFooter {
        Button {
            objectName: "forwardCancel"
            text: qsTr("Cancel")
            flat: true
            onClicked: dialog.reject()
        }
    }
}
