import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0
import com.desktop.project 1.0
import com.desktop.models 1.0

// The contacts panel: the contact list, narrowed by the search as it is
// typed, and below it the people found by login who are not in the list
// yet. Choosing one shows their details.
FocusScope {
    id: panel
    property var selectedContactId: 0
    readonly property alias searchText: search.text
    readonly property int contactCount: filtered.count
    property int foundCount: 0
    // The contact found by login shows below the list, so not in it as well.
    property var foundContactIds: []
    property Item firstFound: null
    property bool foundHasKeys: false
    signal contactActivated(var contactId)

    function focusSearch() {
        search.forceActiveFocus(Qt.ShortcutFocusReason)
        search.selectAll()
    }
    // Looks the login up on the server, as Enter in the search does.
    function findByLogin(login) {
        search.text = login
        finder.forceSearch()
        focusSearch()
    }

    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Contacts")

    // The user's contacts, one model for the whole view.
    property var contactSource: null
    FilteredContactListModel {
        id: filtered
        objectName: "filteredContactList"
        sourceModel: panel.contactSource
        filterString: search.text.trim()
        ignoredContactIds: panel.foundContactIds
    }
    ContactSearchPresenter {
        id: finder
        objectName: "contactSearchPresenter"
        credentials: search.text.trim()
    }

    PanelHeader {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: qsTr("Contacts")
    }
    SearchField {
        id: search
        objectName: "contactSearch"
        anchors { left: parent.left; right: parent.right; top: header.bottom; margins: Style.spacingLarge }
        placeholderText: qsTr("Search contacts or find by login")
        Accessible.name: placeholderText
        focus: true
        // Down goes to the first row shown: the list's, or the first found
        // when the filter leaves the list empty.
        Keys.onDownPressed: {
            if (contacts.count > 0)
                contacts.forceActiveFocus(Qt.TabFocusReason)
            else if (panel.firstFound)
                panel.firstFound.forceActiveFocus(Qt.TabFocusReason)
        }
        Keys.onReturnPressed: {
            finder.forceSearch()
            if (contacts.count > 0)
                contacts.forceActiveFocus(Qt.TabFocusReason)
        }
    }

    // The contact list, and below it the people found by login.
    ListView {
        id: contacts
        objectName: "contactList"
        anchors { left: parent.left; right: parent.right; top: search.bottom; bottom: parent.bottom; topMargin: Style.spacing }
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: filtered
        // Empty, it would be a stop where nothing shows the keys. Qt keeps a
        // stop that holds the keys, so one emptied while it does (its last
        // row found by login below it) stops being one once they leave.
        activeFocusOnTab: filtered.count > 0 || activeFocus
        keyNavigationEnabled: true
        currentIndex: -1
        ScrollBar.vertical: ScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Contact list")
        Keys.onReturnPressed: if (currentItem) panel.contactActivated(currentItem.contactId)
        Keys.onEnterPressed: if (currentItem) panel.contactActivated(currentItem.contactId)
        onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
        // Down from the last row goes on to the people found below, as Tab.
        Keys.onDownPressed: function (event) {
            if (currentIndex === count - 1 && panel.firstFound)
                panel.firstFound.forceActiveFocus(Qt.TabFocusReason)
            else
                event.accepted = false
        }
        delegate: ContactListDelegate {
            objectName: "contactRow:" + name
            width: ListView.view.width
            contactId: model.contactId
            name: model.contactName || ""
            detail: model.contactCompanyName || ""
            avatarSource: model.contactAvatarUrl || ""
            selected: String(contactId) === String(panel.selectedContactId)
            current: ListView.isCurrentItem
            // Not while someone found below, in the list's footer, has them.
            showFocus: contacts.activeFocus && !panel.foundHasKeys
            onClicked: {
                contacts.currentIndex = index
                panel.contactActivated(contactId)
            }
        }
        footer: Column {
            width: ListView.view.width
            visible: search.text.trim() !== ""
            Text {
                objectName: "contactSearchStatus"
                width: parent.width
                leftPadding: Style.margin
                rightPadding: Style.margin
                topPadding: Style.margin
                bottomPadding: Style.spacing
                visible: text !== ""
                text: finder.searchResult !== "" ? qsTr("Search by login: %1").arg(finder.searchResult) : ""
                textFormat: Text.PlainText
                font: Style.captionFont
                color: Style.textSecondary
                wrapMode: Text.Wrap
            }
            Repeater {
                id: found
                objectName: "foundContacts"
                model: finder.searchResultModel
                onCountChanged: panel.foundCount = count
                function collectIds() {
                    const ids = []
                    for (let i = 0; i < count; ++i) {
                        if (itemAt(i))
                            ids.push(itemAt(i).contactId)
                    }
                    panel.foundContactIds = ids
                    panel.firstFound = count > 0 ? itemAt(0) : null
                }
                onItemAdded: collectIds()
                onItemRemoved: Qt.callLater(collectIds)
                delegate: ContactListDelegate {
                    id: foundRow
                    objectName: "foundRow:" + name
                    width: parent.width
                    focusPolicy: Qt.TabFocus
                    contactId: model.contactId
                    name: model.contactName || ""
                    detail: model.contactCredentials || ""
                    avatarSource: model.contactAvatarUrl || ""
                    current: true
                    showFocus: activeFocus
                    onActiveFocusChanged: panel.foundHasKeys = activeFocus
                    Component.onDestruction: if (activeFocus) panel.foundHasKeys = false
                    onClicked: panel.contactActivated(contactId)
                    Keys.onReturnPressed: panel.contactActivated(contactId)
                    Keys.onEnterPressed: panel.contactActivated(contactId)
                    // The arrows go on through the people found, and up
                    // from the first to the list's last row or the search.
                    Keys.onDownPressed: if (found.itemAt(index + 1)) found.itemAt(index + 1).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onUpPressed: {
                        if (found.itemAt(index - 1)) {
                            found.itemAt(index - 1).forceActiveFocus(Qt.TabFocusReason)
                        } else if (contacts.count > 0) {
                            // The row itself: the list holds the keys already.
                            contacts.currentIndex = contacts.count - 1
                            contacts.currentItem.forceActiveFocus(Qt.TabFocusReason)
                        } else {
                            search.forceActiveFocus(Qt.TabFocusReason)
                        }
                    }
                }
            }
        }

        EmptyState {
            objectName: "contactListPlaceholder"
            width: contacts.width - 2 * Style.marginLarge
            x: Style.marginLarge
            y: Math.max(0, (contacts.height - height) / 2)
            // Not while the search by login goes on: its status says so.
            visible: filtered.count === 0 && (search.text.trim() === "" || (panel.foundCount === 0 && !finder.searching))
            image: search.text.trim() === "" ? CustomImages.emptyChats : CustomImages.emptySearch
            title: search.text.trim() === "" ? qsTr("No contacts yet") : qsTr("Nobody found")
            text: search.text.trim() === "" ? qsTr("Type a login in the search to find people.")
                                            : qsTr("Check the login and press Enter to search again.")
        }
    }
}
