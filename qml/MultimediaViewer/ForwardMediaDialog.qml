import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.models 1.0
import "../ChatList"

// Where the shown item is forwarded: one of the chats.
Dialog {
    id: dialog
    objectName: "viewerForwardDialog"
    property var messageId: 0
    signal chatChosen(var chatId, var messageId)
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: qsTr("Forward to…")
    width: Style.adaptiveDialogWidth
    height: Math.min(480, (parent ? parent.height : 480) - 2 * Style.adaptiveMargin)

    function openFor(id) {
        messageId = id
        const root = chatListModel.index(-1, -1)
        if (chatListModel.canFetchMore(root))
            chatListModel.fetchMore(root)
        open()
    }

    ChatListModel { id: chatListModel }

    // The keys go to the list at once, not to the viewer behind.
    onOpened: chats.forceActiveFocus()

    contentItem: ForwardChatList {
        id: chats
        objectName: "viewerForwardChats"
        rowNamePrefix: "viewerForwardChat:"
        model: dialog.opened ? chatListModel : null
        Accessible.name: dialog.title
        // Closing drops the list and this row with it: the choice goes out
        // first.
        onChatChosen: function (chatId) {
            dialog.chatChosen(chatId, dialog.messageId)
            dialog.close()
        }
    }
    footer: DialogFooter {
        Button {
            objectName: "viewerForwardCancel"
            text: qsTr("Cancel")
            flat: true
            onClicked: dialog.reject()
        }
    }
}
