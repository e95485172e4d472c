import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0
import com.desktop.models 1.0
import "../ContactsPanel"

// A new one-to-one chat: the contact list with a search; choosing a contact
// opens the chat with them.
Dialog {
    id: dialog
    objectName: "newChatDialog"
    title: qsTr("New chat")
    parent: Overlay.overlay
    height: Math.min(560, parent ? parent.height - 2 * Style.adaptiveMargin : 560)
    signal chatOpened(var chatId)
    signal newGroupRequested()
    signal findByLoginRequested(string login)

    NewChatPresenter {
        id: presenter
        onChatOpened: function (chatId) { dialog.chatOpened(chatId); dialog.close() }
    }
    // The user's contacts, the view's one model.
    property var contactSource: null
    FilteredContactListModel { id: filtered; sourceModel: dialog.contactSource; filterString: search.text.trim() }

    onAboutToShow: { search.clear(); list.currentIndex = -1; presenter.resetState() }
    onOpened: search.forceActiveFocus(Qt.TabFocusReason)

    contentItem: Item {
        implicitHeight: 400
        SearchField {
            id: search
            objectName: "newChatSearch"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            placeholderText: qsTr("Search contacts")
            Accessible.name: placeholderText
            KeyNavigation.down: list
            Keys.onReturnPressed: { if (list.count > 0) { list.currentIndex = 0; list.forceActiveFocus() } }
        }
        Button {
            id: groupButton
            objectName: "newChatGroup"
            anchors { left: parent.left; right: parent.right; top: search.bottom; topMargin: Style.spacing }
            flat: true
            iconName: "group_20"
            text: qsTr("New group")
            onClicked: { dialog.close(); dialog.newGroupRequested() }
        }
        ListView {
            id: list
            objectName: "newChatContacts"
            anchors { left: parent.left; right: parent.right; top: groupButton.bottom; bottom: parent.bottom; topMargin: Style.spacing }
            clip: true
            model: filtered
            currentIndex: -1
            // Empty, it is no stop: the keys would rest on nothing shown.
            activeFocusOnTab: count > 0 || activeFocus
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Contacts")
            Keys.onReturnPressed: if (currentItem) presenter.openChatWithContact(currentItem.contactId)
            Keys.onEnterPressed: if (currentItem) presenter.openChatWithContact(currentItem.contactId)
            onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
            delegate: ContactListDelegate {
                objectName: "newChatContact:" + name
                width: ListView.view.width
                contactId: model.contactId
                name: model.contactName || ""
                detail: model.contactCompanyName || ""
                avatarSource: model.contactAvatarUrl || ""
                current: ListView.isCurrentItem
                showFocus: list.activeFocus
                onClicked: presenter.openChatWithContact(contactId)
            }
            Text {
                anchors.centerIn: parent
                width: parent.width
                visible: list.count === 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: search.text.trim() === "" ? qsTr("No contacts yet. Find people in Contacts.") : qsTr("Nobody found")
                font: Style.bodyFont
                color: Style.textSecondary
            }
            // Whom the contacts do not hold may be found by login.
            Button {
                objectName: "newChatFindByLogin"
                anchors { horizontalCenter: parent.horizontalCenter; verticalCenter: parent.verticalCenter }
                anchors.verticalCenterOffset: 2 * Style.marginLarge
                visible: list.count === 0 && search.text.trim() !== ""
                text: qsTr("Find by login in Contacts")
                onClicked: {
                    const login = search.text.trim()
                    dialog.close()
                    dialog.findByLoginRequested(login)
                }
            }
        }
    }
    footer: DialogFooter {
        Button { objectName: "newChatCancel"; text: qsTr("Cancel"); onClicked: dialog.close() }
    }
}
