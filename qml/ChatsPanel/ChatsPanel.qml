import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQml 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0
import com.desktop.project 1.0
import com.desktop.models 1.0
import "../ContactsPanel"
import "../MainWindow"

// The chats panel: the header with the new-chat actions, the search, and the
// chat list. The search narrows the chats as it is typed and lists below
// them the contacts who have no chat yet; with a chat open it also offers
// that chat's messages.
FocusScope {
    id: panel
    property var selectedChatId: 0
    property string selectedChatName: ""
    readonly property alias searchText: search.text
    property bool messageMode: false
    readonly property int chatCount: Math.max(0, chats.count - 1)
    readonly property bool searching: search.text.trim() !== ""
    readonly property int contactResultCount: contactResults.count
    signal chatActivated(var chatId)
    signal chatClicked(var chatId)
    signal messageActivated(var chatId, var messageId)
    // A chat was renamed or a chat came: what the view shows of the open
    // one may be new.
    signal chatsChanged()
    signal newChatRequested()
    signal newGroupRequested()
    // People not in the lists are found by login in the contacts panel.
    signal findByLoginRequested(string login)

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
    // Out of searching altogether, wherever the keys were: back to the field
    // for the next search.
    function clearSearch() {
        search.clear()
        if (messageMode)
            closeMessageSearch()
        search.forceActiveFocus(Qt.OtherFocusReason)
    }
    // From the field into the results: the chats first, else the contacts.
    function enterResults() {
        if (messageMode)
            messages.forceActiveFocus(Qt.TabFocusReason)
        else if (chatCount > 0 || contactResultCount === 0)
            chats.forceActiveFocus(Qt.TabFocusReason)
        else
            enterContactResults()
    }
    function enterContactResults() {
        contactResults.currentIndex = 0
        contactResults.forceActiveFocus(Qt.TabFocusReason)
    }
    function fetch(model) {
        const root = model.index(-1, -1)
        if (model.canFetchMore(root))
            model.fetchMore(root)
    }
    function fetchChats() { fetch(chatListModel) }
    function chatData(chatId) { return chatListModel.getChatData(chatId) }
    function hasSelection() { return selectedChatId !== undefined && String(selectedChatId) !== "0" }

    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Chats")

    // The heading over a part of the results.
    component ResultsLabel: Item {
        property bool shown: false
        property alias text: label.text
        anchors { left: parent.left; right: parent.right }
        visible: shown
        height: shown ? label.implicitHeight : 0
        Accessible.role: Accessible.Heading
        Accessible.name: text
        Text {
            id: label
            width: parent.width
            leftPadding: Style.spacingLarge
            rightPadding: Style.spacingLarge
            topPadding: Style.spacingSmall
            bottomPadding: Style.spacingSmall
            textFormat: Text.PlainText
            font: Style.captionFont
            color: Style.textSecondary
            elide: Text.ElideRight
        }
    }

    ChatListModel { id: chatListModel; objectName: "chatListModel" }
    Connections {
        target: chatListModel
        function onChatNameChanged(chatId) { if (String(chatId) === String(panel.selectedChatId)) panel.chatsChanged() }
        function onRowsInserted() { panel.chatsChanged() }
        function onModelReset() { panel.chatsChanged() }
    }
    // The list is shown through its filter, and the filter sees the list,
    // only while searching: a search's first letter and the last one taken
    // back swap the view's model rather than move thousands of rows out of
    // and into it.
    FilteredChatListModel {
        id: filtered
        objectName: "filteredChatList"
    }
    Connections {
        target: search
        function onTextChanged() { panel.applySearchText() }
    }
    function applySearchText() {
        const text = search.text.trim()
        if (text === "") {
            if (filtered.sourceModel === null)
                return
            chats.model = chatListModel
            filtered.sourceModel = null
            filtered.filterString = ""
            // Back in the whole list, where the keys are.
            chats.revealCurrent()
            return
        }
        const starting = filtered.sourceModel === null
        if (starting)
            filtered.sourceModel = chatListModel
        filtered.filterString = text
        if (starting)
            chats.model = filtered
    }
    MessagesSearchPresenter {
        id: messageSearch
        objectName: "messagesSearchPresenter"
    }

    // The people among the results: the contacts and chats by name, of which
    // the contact rows are those without a one-to-one chat (a person with one
    // is listed as that chat, among the chats above). Loaded on the first
    // search.
    ContactAndChatListModel { id: recipients; objectName: "contactAndChatList" }
    // A contact's row leaves these when his chat is made: the chat is among
    // the chats then.
    ContactAndChatListProxyModel {
        id: recipientFilter
        sourceModel: recipients
        filters: ({ nameFilter: search.text.trim() })
        contactsOnly: true
    }
    onSearchingChanged: {
        if (!searching)
            return
        fetch(recipients)
        searchEmptyParts.active = true
    }
    // A contact's one-to-one chat, opened or made. The chat filter is run
    // again: an answer the core gave before the chat was there would keep it
    // out of the results.
    NewChatPresenter {
        id: chatOpener
        onChatOpened: function (chatId) {
            filtered.setFilterString(search.text.trim())
            panel.openFound(chatId)
        }
    }
    function openContact(contactId) { chatOpener.openChatWithContact(contactId) }
    // A chat looked for is opened to write in: the typing goes to its editor,
    // as after a click. Browsing the whole list, the keys stay in the list.
    function openFound(chatId) {
        if (searching)
            chatClicked(chatId)
        else
            chatActivated(chatId)
    }

    // A chat's own actions, from its row, and the question before a
    // deletion: made at their first opening, not with the main view.
    OnDemand {
        id: chatMenu
        parentItem: panel
        function openFor(chatId, item, x, y) { get().openFor(chatId, item, x, y) }
        Menu {
            id: rowMenu
            objectName: "chatMenu"
            property var chatId: 0
            property var data: ({})
            function openFor(chatId, item, x, y) {
                rowMenu.chatId = chatId
                rowMenu.data = chatListModel.getChatData(chatId) || {}
                popup(item, x, y)
            }
            MenuItem {
                objectName: "chatMenuRead"
                text: qsTr("Mark as read")
                visible: (rowMenu.data.unreadMessageCount || 0) > 0 || (rowMenu.data.unreadMentionsCount || 0) > 0
                height: visible ? implicitHeight : 0
                onTriggered: chatListModel.markRead(rowMenu.chatId)
            }
            MenuItem {
                objectName: "chatMenuMute"
                text: rowMenu.data.muted ? qsTr("Unmute") : qsTr("Mute")
                // The server keeps a mute for a group's members alone.
                visible: !rowMenu.data.closed
                height: visible ? implicitHeight : 0
                onTriggered: chatListModel.setChatMuted(rowMenu.chatId, !rowMenu.data.muted)
            }
            // A group is left or deleted from its details, where its members are.
            MenuItem {
                objectName: "chatMenuDelete"
                text: qsTr("Delete chat")
                visible: rowMenu.data.type === 0
                height: visible ? implicitHeight : 0
                onTriggered: deleteChatDialog.get().openFor(rowMenu.chatId, rowMenu.data.name || "")
            }
        }
    }
    OnDemand {
        id: deleteChatDialog
        parentItem: panel
        ConfirmationDialog {
            id: deleteConfirmation
            objectName: "chatMenuDeleteConfirmation"
            property var chatId: 0
            function openFor(chatId, name) {
                deleteConfirmation.chatId = chatId
                text = qsTr("The chat with %1 and its messages are deleted from this device.").arg(name)
                open()
            }
            title: qsTr("Delete the chat?")
            confirmText: qsTr("Delete")
            destructive: true
            onAccepted: chatListModel.deleteChat(chatId)
        }
    }
    Binding {
        target: messageSearch
        property: "searchText"
        value: search.text
        when: panel.messageMode
        restoreMode: Binding.RestoreNone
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
            iconName: "group_20"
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
        Keys.onDownPressed: panel.enterResults()
        Keys.onReturnPressed: {
            if (panel.messageMode)
                messageSearch.forceSearch()
            else
                panel.enterResults()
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

        // While searching the chats take the room their rows need, leaving
        // the contacts below at least half of it when both overflow.
        readonly property bool split: panel.searching && !panel.messageMode
        readonly property real room: height - chatsLabel.height - contactsLabel.height
        readonly property real chatRowsHeight: panel.chatCount * Style.delegateHeight
        readonly property real contactRowsHeight: panel.contactResultCount * (Style.delegateHeightSmall + Style.spacing)
        readonly property real contactsRoom: Math.min(contactRowsHeight, Math.max(room / 2, room - chatRowsHeight))

        ResultsLabel {
            id: chatsLabel
            objectName: "chatResultsLabel"
            shown: body.split && panel.chatCount > 0 && panel.contactResultCount > 0
            text: qsTr("Chats")
        }
        ChatListView {
            id: chats
            objectName: "chatList"
            anchors { left: parent.left; right: parent.right; top: chatsLabel.bottom }
            height: !body.split ? body.height : panel.contactResultCount === 0 ? body.room
                                                                               : Math.min(body.chatRowsHeight, body.room - body.contactsRoom)
            visible: !panel.messageMode
            model: chatListModel
            selectedChatId: panel.selectedChatId
            onChatActivated: function (chatId) { panel.openFound(chatId) }
            onChatClicked: function (chatId) { panel.chatClicked(chatId) }
            onMenuRequested: function (chatId, item, x, y) { chatMenu.openFor(chatId, item, x, y) }
            onPastStart: search.forceActiveFocus(Qt.TabFocusReason)
            onPastEnd: if (body.split && panel.contactResultCount > 0) panel.enterContactResults()
            Keys.onEscapePressed: function (event) {
                if (search.text !== "") { panel.clearSearch(); event.accepted = true }
                else event.accepted = false
            }
        }
        ResultsLabel {
            id: contactsLabel
            objectName: "contactResultsLabel"
            anchors.top: chats.bottom
            shown: body.split && panel.contactResultCount > 0
            text: qsTr("Contacts")
        }
        ListView {
            id: contactResults
            objectName: "contactResults"
            anchors { left: parent.left; right: parent.right; top: contactsLabel.bottom }
            height: body.split ? Math.min(body.contactRowsHeight, body.height - y) : 0
            visible: body.split
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: panel.searching ? recipientFilter : null
            delegate: ContactListDelegate {
                objectName: "contactResult:" + name
                width: ListView.view ? ListView.view.width : 0
                contactId: model.id
                name: model.name || ""
                avatarSource: model.avatarUrl || ""
                current: ListView.isCurrentItem
                showFocus: contactResults.activeFocus
                onClicked: {
                    contactResults.currentIndex = index
                    panel.openContact(contactId)
                }
            }
            activeFocusOnTab: count > 0 || activeFocus
            keyNavigationEnabled: false
            currentIndex: -1
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Contacts found")
            Keys.onDownPressed: if (currentIndex < count - 1) { currentIndex += 1; positionViewAtIndex(currentIndex, ListView.Contain) }
            Keys.onUpPressed: {
                if (currentIndex > 0) {
                    currentIndex -= 1
                    positionViewAtIndex(currentIndex, ListView.Contain)
                } else if (panel.chatCount > 0) {
                    chats.focusLast()
                } else {
                    search.forceActiveFocus(Qt.TabFocusReason)
                }
            }
            Keys.onReturnPressed: if (currentItem) panel.openContact(currentItem.contactId)
            Keys.onEnterPressed: if (currentItem) panel.openContact(currentItem.contactId)
            Keys.onEscapePressed: panel.clearSearch()
            onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
            // The contact just opened became a chat and left: the keys go on
            // in the chats, where it is now.
            onCountChanged: {
                if (currentIndex > count - 1)
                    currentIndex = count - 1
                if (activeFocus && count === 0)
                    panel.chatCount > 0 ? chats.forceActiveFocus(Qt.TabFocusReason) : search.forceActiveFocus(Qt.TabFocusReason)
            }
        }
        MessageSearchList {
            id: messages
            objectName: "messageResults"
            anchors.fill: parent
            visible: panel.messageMode
            model: messageSearch.searchResultModel
            onMessageActivated: function (messageId) { panel.messageActivated(panel.selectedChatId, messageId) }
            Keys.onEscapePressed: panel.clearSearch()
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
        // What a search that finds nothing shows, made with the first search.
        Loader {
            id: searchEmptyParts
            anchors.fill: parent
            active: false
            sourceComponent: Item {
                EmptyState {
                    id: searchEmpty
                    objectName: "chatSearchEmpty"
                    anchors { left: parent.left; right: parent.right; margins: Style.marginLarge }
                    anchors.verticalCenter: parent.verticalCenter
                    visible: panel.messageMode ? messages.count === 0 && panel.searching
                                               : panel.searching && panel.chatCount === 0 && panel.contactResultCount === 0
                    image: CustomImages.emptySearch
                    title: qsTr("Nothing found")
                    text: panel.messageMode ? qsTr("No messages hold this text.")
                                            : qsTr("No chat or contact matches. People you have not added yet are found by login in Contacts.")
                }
                Button {
                    objectName: "chatSearchFindByLogin"
                    anchors { horizontalCenter: parent.horizontalCenter; top: searchEmpty.bottom; topMargin: Style.marginLarge }
                    visible: searchEmpty.visible && !panel.messageMode
                    text: qsTr("Find by login in Contacts")
                    onClicked: panel.findByLoginRequested(search.text.trim())
                }
            }
        }
    }
}
