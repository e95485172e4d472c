import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0
import com.desktop.project 1.0
import com.desktop.models 1.0
import "../ChatsPanel"
import "../ContactsPanel"
import "../ChatCreation"
import "ContactDetailsComponents"
import "../Settings"
import "../Call"

// The main view: the side bar, the central panel (chats or contacts, its
// width kept by the window) and the conversation workspace.
Page {
    id: view
    objectName: "mainWindowView"
    title: qsTr("Chats")
    background: Rectangle { color: Style.windowBackground }
    Accessible.role: Accessible.Pane
    Accessible.name: title

    readonly property int minimumPanelWidth: 260
    readonly property int minimumWorkspaceWidth: 360
    readonly property var window: ApplicationWindow.window
    readonly property real storedPanelWidth: window && window.centralPanelWidth !== undefined
                                             ? window.centralPanelWidth : 320
    // Within bounds whatever was stored and however narrow the window is.
    readonly property real panelWidth: Math.max(minimumPanelWidth,
        Math.min(storedPanelWidth, width - sideBar.width - minimumWorkspaceWidth))

    property var selectedChatId: 0
    property string selectedChatName: ""

    function setPanelWidth(value) {
        const widest = Math.max(minimumPanelWidth, width - sideBar.width - minimumWorkspaceWidth)
        if (window && window.centralPanelWidth !== undefined)
            window.centralPanelWidth = Math.round(Math.max(minimumPanelWidth, Math.min(value, widest)))
    }
    function openChat(chatId) {
        // Before the chat changes: its conversation is made at once and would
        // go to the message asked for in the chat before.
        workspace.messageId = 0
        // The chat open already keeps its conversation: its model takes a
        // chat once, and set anew it would open again around its first
        // unread message, away from a message asked for.
        if (String(selectedChatId) !== String(chatId))
            selectedChatId = chatId
        refreshSelected()
        sideBar.section = 0
    }
    function refreshSelected() {
        if (!selectedChatId || String(selectedChatId) === "0")
            return
        const data = chatsPanel.chatData(selectedChatId) || {}
        selectedChatName = data.name || ""
    }
    // A chat chosen by the pointer, from the list or a dialog ("Write", a new
    // chat or group): what is typed next is for that chat, once the dialog
    // that opened it has given the focus back.
    property bool writeAfterDialogs: false
    function openChatToWrite(chatId) {
        openChat(chatId)
        if (DialogStack.count > 0)
            writeAfterDialogs = true
        else
            workspace.focusEditor()
    }
    Connections {
        target: DialogStack
        function onCountChanged() {
            if (DialogStack.count === 0 && view.writeAfterDialogs) {
                view.writeAfterDialogs = false
                Qt.callLater(workspace.focusEditor)
            }
        }
    }
    function openChatAt(chatId, messageId) {
        openChat(chatId)
        workspace.messageId = messageId
    }
    // A chat or message link (a popup's click, a link in a message, the
    // command line): its chat opens at the message, and the link service
    // hears what was opened. A link to a chat alone opens it to write in, as
    // the list does: a popup is clicked to answer, and the keys would
    // otherwise be left with the conversation that was open before.
    function openPendingAppUrl() {
        const url = AppLinkService.pendingAppUrl
        if (String(url) === "")
            return
        const chatId = AppLinkService.chatIdFromUrl(url)
        const messageId = AppLinkService.messageIdFromUrl(url)
        if (String(chatId) === "0")
            return
        if (String(messageId) === "0") {
            openChatToWrite(chatId)
            AppLinkService.acknowledgePendingAppUrl(AppLinkService.makeChatUrl(chatId))
        } else {
            openChatAt(chatId, messageId)
            AppLinkService.acknowledgePendingAppUrl(AppLinkService.makeMessageUrl(chatId, messageId))
        }
    }
    function focusSearch() {
        if (sideBar.section === 0)
            chatsPanel.focusSearch()
        else
            contactsPanel().focusSearch()
    }
    function startNewChat() { newChatDialog.get().open() }
    // The contacts panel, looking the login up on the server.
    function findByLogin(login) {
        sideBar.section = 1
        contactsPanel().findByLogin(login)
    }
    // The contacts panel, made the first time it is needed and kept: a
    // session starts on the chats, and many never show the contacts.
    function contactsPanel() {
        contactsPanelLoader.active = true
        return contactsPanelLoader.item
    }
    // The media of a chat from one of its image or video messages.
    function openMultimediaViewer(chatId, messageId) {
        viewerLoader.chatId = chatId
        viewerLoader.messageId = messageId
        if (viewerLoader.active)
            return
        // Before it is made: the viewer takes the focus as it completes.
        DialogStack.push(viewerLoader)
        viewerLoader.setSource(Qt.resolvedUrl("../MultimediaViewer/MultimediaViewer.qml"),
                               { chatId: chatId, messageId: messageId })
        viewerLoader.active = true
    }

    // Lists load on the first fetch; the contact list is shared by the panel
    // and the dialogs.
    ContactListModel { id: contactListModel; objectName: "contactListModel" }
    function fetch(model) {
        const root = model.index(-1, -1)
        if (model.canFetchMore(root))
            model.fetchMore(root)
    }
    Component.onCompleted: {
        fetch(contactListModel)
        chatsPanel.fetchChats()
        chatsPanel.forceActiveFocus()
        openPendingAppUrl()
    }

    Connections {
        target: AppLinkService
        ignoreUnknownSignals: true
        // A video or a sound clicked in a conversation plays in the viewer.
        function onOpenMultimediaViewer(messageId, chatId, fileName) { view.openMultimediaViewer(chatId, messageId) }
        function onPendingAppUrlChanged() { view.openPendingAppUrl() }
        // A mention, a shared contact or a contact link from outside.
        function onShowContactDetails(contactId) { contactDetails.get().show(contactId) }
        // A chat, message or contact link whose chat, message or contact is
        // not there.
        function onOpenLinkFailed(url) {
            linkToasts.show(String(url).startsWith("app://contact-details") ? qsTr("Contact not found")
                                                                             : qsTr("Message not found"))
        }
    }

    Shortcut {
        objectName: "searchShortcut"
        sequence: "Ctrl+F"
        enabled: DialogStack.count === 0 && !viewerLoader.active
        onActivated: view.focusSearch()
    }
    Shortcut {
        objectName: "newChatShortcut"
        sequence: "Ctrl+N"
        enabled: DialogStack.count === 0 && !viewerLoader.active
        onActivated: view.startNewChat()
    }

    SideBar {
        id: sideBar
        objectName: "sideBar"
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        onNewChatRequested: view.startNewChat()
        onNewGroupRequested: newGroupDialog.get().open()
        onBlockedContactsRequested: blockedDialog.get().open()
        onSettingsRequested: settingsDialog.get().open()
        onSectionChanged: {
            if (section === 0)
                chatsPanel.forceActiveFocus()
            else
                view.contactsPanel().forceActiveFocus()
        }
    }

    Item {
        id: centralPanel
        objectName: "centralPanel"
        anchors { left: sideBar.right; top: parent.top; bottom: parent.bottom }
        width: view.panelWidth

        ChatsPanel {
            id: chatsPanel
            objectName: "chatsPanel"
            anchors.fill: parent
            visible: sideBar.section === 0
            focus: visible
            selectedChatId: view.selectedChatId
            selectedChatName: view.selectedChatName
            onChatActivated: function (chatId) { view.openChat(chatId) }
            onChatClicked: function (chatId) { view.openChatToWrite(chatId) }
            onMessageActivated: function (chatId, messageId) { view.openChatAt(chatId, messageId) }
            onNewChatRequested: view.startNewChat()
            onNewGroupRequested: newGroupDialog.get().open()
            onFindByLoginRequested: function (login) { view.findByLogin(login) }
            onChatsChanged: view.refreshSelected()
        }
        Loader {
            id: contactsPanelLoader
            anchors.fill: parent
            visible: sideBar.section === 1
            focus: visible
            active: false
            onVisibleChanged: if (visible) active = true
            sourceComponent: ContactsPanel {
                objectName: "contactsPanel"
                focus: true
                contactSource: contactListModel
                onContactActivated: function (contactId) { contactDetails.get().show(contactId) }
            }
        }
    }

    // The edge between the panel and the workspace; dragging it resizes the
    // panel.
    Separator {
        id: edge
        vertical: true
        anchors { left: centralPanel.right; top: parent.top; bottom: parent.bottom }
    }
    MouseArea {
        objectName: "panelResizer"
        anchors { horizontalCenter: edge.horizontalCenter; top: parent.top; bottom: parent.bottom }
        width: Style.spacing
        cursorShape: Qt.SplitHCursor
        property real pressX: 0
        property real pressWidth: 0
        onPressed: function (mouse) { pressX = mapToItem(view, mouse.x, 0).x; pressWidth = view.panelWidth }
        onPositionChanged: function (mouse) {
            if (pressed)
                view.setPanelWidth(pressWidth + mapToItem(view, mouse.x, 0).x - pressX)
        }
    }

    Workspace {
        id: workspace
        objectName: "workspace"
        anchors { left: edge.right; right: parent.right; top: parent.top; bottom: parent.bottom }
        chatId: view.selectedChatId
        chatName: view.selectedChatName
        onChatClosed: { view.selectedChatId = 0; view.selectedChatName = "" }
        onContactRequested: function (contactId) { contactDetails.get().show(contactId) }
    }

    // The dialogs are made when first opened.
    OnDemand {
        id: newChatDialog
        parentItem: view
        source: Qt.resolvedUrl("../ChatCreation/NewChatDialog.qml")
        properties: ({ "contactSource": contactListModel })
    }
    Connections {
        target: newChatDialog.object
        function onChatOpened(chatId) { view.openChatToWrite(chatId) }
        function onNewGroupRequested() { newGroupDialog.get().open() }
        function onFindByLoginRequested(login) { view.findByLogin(login) }
    }
    OnDemand {
        id: newGroupDialog
        parentItem: view
        source: Qt.resolvedUrl("../ChatCreation/NewGroupDialog.qml")
        properties: ({ "contactSource": contactListModel })
    }
    Connections {
        target: newGroupDialog.object
        function onChatOpened(chatId) { view.openChatToWrite(chatId) }
    }
    OnDemand {
        id: contactDetails
        parentItem: view
        source: Qt.resolvedUrl("ContactDetailsComponents/ContactDetailsDialog.qml")
    }
    Connections {
        target: contactDetails.object
        function onChatOpened(chatId) { view.openChatToWrite(chatId) }
    }
    OnDemand { id: blockedDialog; parentItem: view; source: Qt.resolvedUrl("BlockedContactsDialog.qml") }
    OnDemand { id: settingsDialog; parentItem: view; source: Qt.resolvedUrl("../Settings/SettingsDialog.qml") }
    CallIntegration { anchors.fill: parent }
    ToastManager {
        id: linkToasts
        objectName: "linkToasts"
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: Style.marginLarge }
    }

    // Over everything else; a new viewer (presenter and player) per opening,
    // made from its file so that its types are compiled when a medium is
    // first opened, not with this view.
    Loader {
        id: viewerLoader
        objectName: "viewerLoader"
        anchors.fill: parent
        z: 100
        active: false
        property var chatId: 0
        property var messageId: 0
        // On the dialog stack while open, like a dialog: the keys go back to
        // where they were before it opened.
        onLoaded: {
            item.chatId = Qt.binding(function () { return viewerLoader.chatId })
            item.messageId = Qt.binding(function () { return viewerLoader.messageId })
            item.forceActiveFocus()
        }
        // What the stack asks of its top entry (closeTop).
        function close() {
            if (item)
                item.close()
        }
        // A view replaced with the viewer open leaves no entry behind.
        Component.onDestruction: DialogStack.remove(viewerLoader)
    }
    Connections {
        target: viewerLoader.item
        function onCloseRequested() {
            viewerLoader.active = false
            DialogStack.remove(viewerLoader, chatsPanel)
        }
    }
}
