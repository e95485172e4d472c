import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.models 1.0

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

    contentItem: ListView {
        objectName: "viewerForwardChats"
        clip: true
        model: dialog.opened ? chatListModel : null
        ScrollBar.vertical: ScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: dialog.title
        delegate: ItemDelegate {
            objectName: "viewerForwardChat:" + (model.chatName || "")
            width: ListView.view.width
            text: model.chatName || ""
            Accessible.name: text
            // A chat's name is other people's text.
            contentItem: Text {
                text: parent.text
                textFormat: Text.PlainText
                font: parent.font
                color: Style.textPrimary
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
            // Closing drops the list and this delegate with it: the choice
            // goes out first.
            onClicked: {
                dialog.chatChosen(model.chatId, dialog.messageId)
                dialog.close()
            }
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
