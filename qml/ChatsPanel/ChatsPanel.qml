import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0
import com.desktop.project 1.0
import com.desktop.models 1.0

// The chats panel: the header with the new-chat actions, the search, and the
// chat list, which the search narrows as it is typed. With a chat open the
// search also offers that chat's messages.
FocusScope {
    id: panel
    property var selectedChatId: 0
    property string selectedChatName: ""
    readonly property alias searchText: search.text
    property bool messageMode: false
    readonly property int chatCount: Math.max(0, chats.count - 1)
    signal chatActivated(var chatId)
    signal messageActivated(var chatId, var messageId)
    // A chat's data changed or a chat came: what the view shows of the
    // open one may be new.
    signal chatsChanged()
    signal newChatRequested()
    signal newGroupRequested()

    function focusSearch() {
        search.forceActiveFocus(Qt.ShortcutFocusReason)
        search.selectAll()
    }
    function openMessageSearch() {
        if (!hasSelection())
            return
        messageSearch.startSearch(selectedChatId)
        messageSearch.searchText = search.text
        messageMode = true
        messages.forceActiveFocus(Qt.TabFocusReason)
    }
    function closeMessageSearch() {
        messageMode = false
        messageSearch.closeSearch()
    }
    function fetchChats() {
        const root = chatListModel.index(-1, -1)
        if (chatListModel.canFetchMore(root))
            chatListModel.fetchMore(root)
    }
    function chatData(chatId) { return chatListModel.getChatData(chatId) }
    function hasSelection() { return selectedChatId !== undefined && String(selectedChatId) !== "0" }

    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Chats")

    ChatListModel { id: chatListModel; objectName: "chatListModel" }
    Connections {
        target: chatListModel
        function onDataChanged() { panel.chatsChanged() }
        function onRowsInserted() { panel.chatsChanged() }
        function onModelReset() { panel.chatsChanged() }
    }
    FilteredChatListModel {
        id: filtered
        objectName: "filteredChatList"
        sourceModel: chatListModel
        filterString: search.text.trim()
    }
    MessagesSearchPresenter {
        id: messageSearch
        objectName: "messagesSearchPresenter"
    }
    Binding {
        target: messageSearch
        property: "searchText"
        value: search.text
        when: panel.messageMode
    }

    PanelHeader {
        id: header
        objectName: "chatsHeader"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        // The header reads its texts as markup where they look like it: no
        // chat name in it.
        title: panel.messageMode ? qsTr("Found messages") : qsTr("Chats")
        subtitle: panel.messageMode ? messageSearch.headerText : ""
        backVisible: panel.messageMode
        onBackClicked: panel.closeMessageSearch()
        IconButton {
            objectName: "newGroup"
            visible: !panel.messageMode
            iconName: "contacts_20"
            text: qsTr("New group")
            onClicked: panel.newGroupRequested()
        }
        IconButton {
            objectName: "newChat"
            visible: !panel.messageMode
            iconName: "add_20"
            text: qsTr("New chat")
            toolTipText: qsTr("New chat (%1)").arg("Ctrl+N")
            onClicked: panel.newChatRequested()
        }
    }
    SearchField {
        id: search
        objectName: "chatSearch"
        anchors { left: parent.left; right: parent.right; top: header.bottom; margins: Style.spacingLarge }
        placeholderText: panel.messageMode ? qsTr("Search messages") : qsTr("Search chats and contacts")
        Accessible.name: placeholderText
        focus: true
        KeyNavigation.down: panel.messageMode ? messages : chats
        Keys.onReturnPressed: {
            if (panel.messageMode)
                messageSearch.forceSearch()
            else
                chats.forceActiveFocus(Qt.TabFocusReason)
        }
        Keys.onEscapePressed: function (event) {
            if (text !== "") {
                clear()
            } else if (panel.messageMode) {
                panel.closeMessageSearch()
            } else {
                event.accepted = false
                return
            }
            event.accepted = true
        }
    }
    // While a chat is open the search also reaches its messages.
    ItemDelegate {
        id: messageSearchOffer
        objectName: "searchMessages"
        anchors { left: parent.left; right: parent.right; top: search.bottom; topMargin: Style.spacingSmall }
        visible: !panel.messageMode && search.text.trim() !== "" && panel.hasSelection()
        height: visible ? implicitHeight : 0
        leftPadding: Style.spacingLarge
        rightPadding: Style.spacingLarge
        text: qsTr("Search messages in %1").arg(panel.selectedChatName)
        Accessible.name: text
        contentItem: Row {
            spacing: Style.spacing
            IconImage { anchors.verticalCenter: parent.verticalCenter; name: "search_16" }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: messageSearchOffer.availableWidth - Style.iconSizeSmall - Style.spacing
                text: messageSearchOffer.text
                textFormat: Text.PlainText
                font: Style.bodyMediumFont
                color: Style.accentText
                elide: Text.ElideRight
            }
        }
        onClicked: panel.openMessageSearch()
    }

    Item {
        id: body
        anchors { left: parent.left; right: parent.right; top: messageSearchOffer.bottom; bottom: parent.bottom; topMargin: Style.spacing }

        ChatListView {
            id: chats
            objectName: "chatList"
            anchors.fill: parent
            visible: !panel.messageMode
            model: filtered
            selectedChatId: panel.selectedChatId
            onChatActivated: function (chatId) { panel.chatActivated(chatId) }
            Keys.onEscapePressed: function (event) {
                if (search.text !== "") { search.clear(); search.forceActiveFocus(); event.accepted = true }
                else event.accepted = false
            }
        }
        MessageSearchList {
            id: messages
            objectName: "messageResults"
            anchors.fill: parent
            visible: panel.messageMode
            model: messageSearch.searchResultModel
            onMessageActivated: function (messageId) { panel.messageActivated(panel.selectedChatId, messageId) }
            Keys.onEscapePressed: panel.closeMessageSearch()
        }

        EmptyState {
            objectName: "chatListPlaceholder"
            anchors { left: parent.left; right: parent.right; margins: Style.marginLarge }
            anchors.verticalCenter: parent.verticalCenter
            visible: !panel.messageMode && search.text.trim() === "" && panel.chatCount === 0
            image: CustomImages.emptyChats
            title: qsTr("No chats yet")
            text: qsTr("Start a conversation with the + button above or find people in Contacts.")
        }
        EmptyState {
            objectName: "chatSearchEmpty"
            anchors { left: parent.left; right: parent.right; margins: Style.marginLarge }
            anchors.verticalCenter: parent.verticalCenter
            visible: panel.messageMode ? messages.count === 0 && search.text.trim() !== ""
                                       : search.text.trim() !== "" && panel.chatCount === 0
            image: CustomImages.emptySearch
            title: qsTr("Nothing found")
            text: panel.messageMode ? qsTr("No messages hold this text.") : qsTr("No chat matches. Look for people in Contacts.")
        }
    }
}
