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
    // The chats are listed while the dialog is open: every conversation has
    // one, and a list of every chat made with each would cost the opening of
    // a chat the reading of them all.
    property var chatListModel: null
    function openFor(ids) {
        messageIds = ids.slice()
        if (!chatListModel)
            chatListModel = chatListComponent.createObject(dialog)
        open()
    }
    // The keys go to the first chat at once: Enter picks it, Tab the next.
    onOpened: chats.forceActiveFocus()
    onClosed: {
        const list = chatListModel
        chatListModel = null
        if (list)
            list.destroy()
    }

    contentItem: ForwardChatList {
        id: chats
        objectName: "forwardChats"
        rowNamePrefix: "forwardChat:"
        model: dialog.chatListModel
        Accessible.name: dialog.title
        onChatChosen: function (chatId) {
            // Chosen before the dialog closes and its rows go.
            dialog.chatChosen(chatId, dialog.messageIds)
            dialog.close()
        }
    }
    Component {
        id: chatListComponent
        ChatListModel {}
    }
    footer: DialogFooter {
        Button {
            objectName: "forwardCancel"
            text: qsTr("Cancel")
            flat: true
            onClicked: dialog.reject()
        }
    }
}
