import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0
import "../../Call"

// The details of one contact: who they are, and writing to, calling,
// adding, removing, blocking or unblocking them.
Dialog {
    id: dialog
    objectName: "contactDetailsDialog"
    property var contactId: 0
    // Calls go through the main view's calls, which own the call window; a
    // presenter of the dialog's own would also take every call as its own.
    readonly property bool canCall: CallCenter.available
    title: qsTr("Contact")
    parent: Overlay.overlay
    signal chatOpened(var chatId)

    function show(id) {
        contactId = id
        open()
    }

    ContactDetailsPresenter {
        id: presenter
        objectName: "contactDetailsPresenter"
        contactId: dialog.contactId
    }
    NewChatPresenter {
        id: chatOpener
        onChatOpened: function (chatId) { dialog.chatOpened(chatId); dialog.close() }
    }

    onOpened: actions.focusFirstAction()

    contentItem: Column {
        spacing: Style.marginLarge
        ContactDetailsHeader {
            width: parent.width
            name: presenter.displayName
            login: presenter.credential
            avatarSource: presenter.avatarUrl
            blocked: presenter.contactIsBlocked
        }
        ContactDetailsActions {
            id: actions
            width: parent.width
            isSelf: String(presenter.selfContactId) === String(dialog.contactId)
            blocked: presenter.contactIsBlocked
            inContactList: presenter.inContactListFlag
            canCall: dialog.canCall
            onOpenChat: chatOpener.openChatWithContact(dialog.contactId)
            onCall: {
                CallCenter.calls.startCallByContactId(dialog.contactId)
                dialog.close()
            }
            onAddContact: presenter.addContact()
            onRemoveContact: presenter.removeContact()
            onToggleBlocked: {
                if (presenter.contactIsBlocked)
                    presenter.unblockContact()
                else
                    confirmBlock.open()
            }
        }
    }
    footer: DialogFooter {
        Button { objectName: "contactDetailsClose"; text: qsTr("Close"); onClicked: dialog.close() }
    }

    // Blocking also takes the person out of the contacts, which unblocking
    // does not bring back.
    ConfirmationDialog {
        id: confirmBlock
        objectName: "contactBlockConfirmation"
        title: qsTr("Block the contact?")
        text: qsTr("%1 can no longer write to you or call you, and is removed from your contacts.").arg(presenter.displayName)
        confirmText: qsTr("Block")
        destructive: true
        onAccepted: presenter.blockContact()
    }
}
