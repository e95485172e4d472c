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

    contentItem: ListView {
        id: chats
        objectName: "forwardChats"
        clip: true
        model: dialog.chatListModel
        // The first chat, once the rows are there, not the row of no chat;
        // set once, so that new rows leave the choice where it is.
        onCountChanged: {
            if (currentIndex < 1 && count > 1)
                currentIndex = 1
        }
        Keys.onUpPressed: {
            if (currentIndex > 1)
                decrementCurrentIndex()
        }
        ScrollBar.vertical: ScrollBar {}
        delegate: ItemDelegate {
            objectName: "forwardChat:" + model.chatName
            width: ListView.view.width
            // Row 0 of the chat list stands for no chat: no row to choose,
            // nor one to hold the keys while the chats are still coming (a
            // Space there would close the dialog forwarding nothing).
            visible: index > 0
            enabled: index > 0
            height: index > 0 ? implicitHeight : 0
            text: model.chatName
            Accessible.name: text
            // The row Enter picks is shown, however the keys came to it.
            highlighted: activeFocus
            onClicked: {
                // Chosen before the dialog closes and its rows go.
                dialog.chatChosen(model.chatId, dialog.messageIds)
                dialog.close()
            }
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
