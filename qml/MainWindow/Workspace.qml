import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQml 2.15
import QtQuick.Window 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0
import "."
import "../ChatList"
import "../Call"
import "../ChatDetails"
import "../ChatFiles"

// The conversation area beside the lists: the open chat's header, or the
// invitation to pick one. The conversation itself is its own component.
Item {
    id: workspace
    property var chatId: 0
    property string chatName: ""
    property url chatAvatar: ""
    // As the open conversation's presenter has it.
    property bool chatCanCall: false
    // The message a search result asked to open at.
    property var messageId: 0
    readonly property bool hasChat: chatId !== undefined && String(chatId) !== "0"
    // The user left or deleted the open chat.
    signal chatClosed()
    // A member of the chat was chosen in its details.
    signal contactRequested(var contactId)

    Accessible.role: Accessible.Pane
    Accessible.name: hasChat ? chatName : qsTr("No chat open")

    function focusEditor() {
        const slot = conversations.count > 0 ? conversations.itemAt(conversations.count - 1) : null
        if (slot && slot.current && slot.conversation)
            slot.conversation.focusEditor()
    }

    // The conversation is loaded from its file, so that its types (the
    // message delegates among them) are compiled on the engine's loader
    // thread once the main view is made, not with the main view; by the
    // time a chat is opened they are ready (a chat opened sooner waits for
    // that compile). Kept so that they stay compiled.
    readonly property url conversationFile: Qt.resolvedUrl("../ChatList/Conversation.qml")
    property Component preparedConversation: null
    Component.onCompleted: {
        showChat()
        Qt.callLater(function () {
            if (preparedConversation === null)
                preparedConversation = Qt.createComponent(conversationFile, Component.Asynchronous)
        })
    }

    // Made with the first chat opened, then kept: the view starts with none.
    Loader {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: Style.headerHeight
        active: workspace.hasChat
        sourceComponent: Rectangle {
            objectName: "workspaceHeader"
            visible: workspace.hasChat
            color: Style.windowBackground
            ListAvatar {
                id: avatar
                objectName: "workspaceAvatar"
                anchors { left: parent.left; leftMargin: Style.margin; verticalCenter: parent.verticalCenter }
                size: Style.avatarSizeSmall
                name: workspace.chatName
                source: workspace.chatAvatar
            }
            Text {
                objectName: "workspaceTitle"
                anchors { left: avatar.right; leftMargin: Style.spacingLarge; right: headerActions.left; rightMargin: Style.spacing; verticalCenter: parent.verticalCenter }
                text: workspace.chatName
                horizontalAlignment: Text.AlignLeft
                textFormat: Text.PlainText
                font: Style.subtitleFont
                color: Style.textTitle
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            // The chat's details and its files and media.
            MouseArea {
                anchors { left: avatar.left; right: headerActions.left; top: parent.top; bottom: parent.bottom }
                cursorShape: Qt.PointingHandCursor
                onClicked: chatDetails.get().show(workspace.chatId)
            }
            Row {
                id: headerActions
                anchors { right: parent.right; rightMargin: Style.marginSmall; verticalCenter: parent.verticalCenter }
                CallButton {
                    id: callButton
                    anchors.verticalCenter: parent.verticalCenter
                    chatId: workspace.chatId
                    callable: workspace.chatCanCall
                }
                IconButton { objectName: "workspaceFiles"; iconName: "folder_20"; text: qsTr("Files and media"); onClicked: chatFiles.get().show(workspace.chatId) }
                IconButton { objectName: "workspaceDetails"; iconName: "more_20"; text: qsTr("Chat details"); onClicked: chatDetails.get().show(workspace.chatId) }
            }
            Separator { anchors.bottom: parent.bottom; width: parent.width }
        }
    }
    // Made when first opened.
    OnDemand {
        id: chatDetails
        parentItem: workspace
        source: Qt.resolvedUrl("../ChatDetails/ChatDetailsDialog.qml")
    }
    Connections {
        target: chatDetails.object
        function onChatClosed() { workspace.chatClosed() }
        function onFilesRequested(chatId) { chatFiles.get().show(chatId) }
        function onContactRequested(contactId) { workspace.contactRequested(contactId) }
    }
    OnDemand { id: chatFiles; parentItem: workspace; source: Qt.resolvedUrl("../ChatFiles/ChatFilesDialog.qml") }

    // A new conversation per chat: its model and presenter start afresh.
    // The one left stays, hidden, until the new one's first rows are drawn:
    // releasing its thousands of objects would otherwise come first.
    onChatIdChanged: showChat()
    onHasChatChanged: {
        if (hasChat)
            header.active = true
        showChat()
    }
    function showChat() {
        const key = hasChat ? String(chatId) : ""
        const last = openSlots.count - 1
        if (last >= 0 && !openSlots.get(last).leaving && openSlots.get(last).key === key)
            return
        if (key === "") {
            openSlots.clear()
            return
        }
        // The chat's own conversation, still on its way out, goes at once:
        // what it has yet to hand the core (its draft) comes before the new
        // one reads it.
        for (let row = openSlots.count - 1; row >= 0; --row) {
            if (openSlots.get(row).key === key)
                openSlots.remove(row)
            else
                openSlots.setProperty(row, "leaving", true)
        }
        openSlots.append({ "key": key, "leaving": false })
        releaseTimer.restart()
    }
    function releaseLeft() {
        releaseTimer.stop()
        while (openSlots.count > 0 && openSlots.get(0).leaving)
            openSlots.remove(0)
    }
    // A chat whose rows do not come (none yet, its history awaited) lets
    // the one left go all the same.
    Timer {
        id: releaseTimer
        interval: 1000
        onTriggered: workspace.releaseLeft()
    }
    ListModel { id: openSlots }
    Item {
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        Repeater {
            id: conversations
            model: openSlots
            Loader {
                id: slot
                anchors.fill: parent
                readonly property bool current: !model.leaving
                readonly property Item conversation: item
                visible: current
                Component.onCompleted: setSource(workspace.conversationFile, {
                    "objectName": "conversation",
                    "chatId": workspace.chatId,
                    "chatName": workspace.chatName,
                    "shownMessageId": workspace.messageId
                })
                onLoaded: {
                    item.chatName = Qt.binding(function () { return workspace.chatName })
                    item.shownMessageId = Qt.binding(function () { return workspace.messageId })
                }
                // Hidden, it keeps the chat's name and place it had, and its
                // name no longer finds it.
                onCurrentChanged: {
                    if (!current && item) {
                        item.objectName = ""
                        item.chatName = item.chatName
                        item.shownMessageId = item.shownMessageId
                    }
                }
                // Its rows are placed: they are laid out for the next frame;
                // once that frame is on its way the ones left go.
                readonly property bool placed: current && item !== null && !item.messageList.placing
                Connections {
                    target: slot.placed && conversations.count > 1 ? slot.Window.window : null
                    function onAfterAnimating() { Qt.callLater(workspace.releaseLeft) }
                }
                // Deleted wherever it was (its row's menu, another device):
                // nothing is left to show.
                Connections {
                    target: slot.current && slot.conversation ? slot.conversation.presenter : null
                    function onChatDeleted() { workspace.chatClosed() }
                }
                Binding {
                    target: workspace
                    property: "chatCanCall"
                    when: slot.current && slot.conversation !== null
                    value: slot.conversation ? slot.conversation.presenter.canCall : false
                    restoreMode: Binding.RestoreNone
                }
                // The header shows the chat's picture as its presenter has it.
                Binding {
                    target: workspace
                    property: "chatAvatar"
                    when: slot.current && slot.conversation !== null
                    value: slot.conversation ? slot.conversation.presenter.chatAvatarUrl : ""
                    restoreMode: Binding.RestoreNone
                }
            }
        }
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Style.marginLarge, 360)
        visible: !workspace.hasChat
        spacing: Style.marginLarge
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: CustomImages.logo
            sourceSize: CustomImages.logoSize
            Accessible.ignored: true
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Select a chat to start messaging")
            font: Style.subtitleFont
            color: Style.textSecondary
            wrapMode: Text.Wrap
        }
    }
}
