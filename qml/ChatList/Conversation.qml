import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.project.models 1.0
import "."
import "../DragAndDrop"

// One open chat: its messages, oldest on top, and the editor below them.
Item {
    id: conversation
    property var chatId: 0
    // The name its one-to-one messages are signed with.
    property string chatName: ""
    readonly property alias presenter: presenter
    readonly property alias messageList: list

    ChatPresenter {
        id: presenter
        chatId: conversation.chatId
    }
    ChatMessageModel {
        id: messageModel
        objectName: "chatMessageModel"
        chatId: conversation.chatId
    }

    ListView {
        id: list
        objectName: "messageList"
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: editor.top }
        clip: true
        model: messageModel
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 800
        spacing: Style.spacingSmall
        topMargin: Style.spacing
        bottomMargin: Style.spacing
        // Stays at the newest message while it is shown.
        property bool atEnd: true
        onMovementEnded: atEnd = atYEnd
        onCountChanged: if (atEnd) Qt.callLater(positionViewAtEnd)
        onContentHeightChanged: if (atEnd && !moving) Qt.callLater(positionViewAtEnd)
        onAtYBeginningChanged: if (atYBeginning && count > 0 && messageModel.canFetchPrevious()) messageModel.fetchPrevious()
        ScrollBar.vertical: ScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Messages")

        delegate: MessageDelegate {
            width: ListView.view.width
            chatName: conversation.chatName
            previousDirection: index > 0 ? conversation.directionAt(index - 1) : 0
        }
    }

    function directionAt(row) {
        return messageModel.data(messageModel.index(row, 0), ChatMessageModel.Direction) || 0
    }

    MessageEditor {
        id: editor
        objectName: "messageEditorPane"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        enabled: presenter.canSendMessage
        presenter: presenter
        messageModel: messageModel
        onSent: list.atEnd = true
    }

    ChatDropArea {
        anchors.fill: parent
        canDrop: presenter.canSendAttachment
        onFilesDropped: editor.showAttachments()
    }
}
