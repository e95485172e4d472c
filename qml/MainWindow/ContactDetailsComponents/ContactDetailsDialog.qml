import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0
import "../../Call"

// The details of one contact: who they are, and writing to, calling,
// adding, blocking or unblocking them.
Dialog {
    id: dialog
    objectName: "contactDetailsDialog"
    property var contactId: 0
    // Made on first use: the call presenter is optional in this build.
    property var callPresenter: null
    readonly property bool canCall: callPresenter !== null && typeof callPresenter.startCallByContactId === "function"
    title: qsTr("Contact")
    parent: Overlay.overlay
    signal chatOpened(var chatId)

    function show(id) {
        contactId = id
        open()
    }
    function ensureCallPresenter() {
        if (callPresenter !== null)
            return
        try {
            callPresenter = Qt.createQmlObject("import com.desktop.project 1.0; CallPresenter {}", dialog, "CallPresenter")
        } catch (error) {
            callPresenter = null
        }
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

    Component.onCompleted: ensureCallPresenter()
    onOpened: actions.forceActiveFocus(Qt.TabFocusReason)

    contentItem: Column {
        spacing: Style.marginLarge
        ContactDetailsHeader {
            width: parent.width
            name: presenter.displayName
            login: presenter.credential
            avatarSource: presenter.avatarUrl
            colorIndex: Math.abs(Number(dialog.contactId) || 0) % 8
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
                // The main view's calls own the call window; a presenter of
                // the dialog's own would keep every call it saw as its own.
                if (CallCenter.available)
                    CallCenter.calls.startCallByContactId(dialog.contactId)
                else
                    dialog.callPresenter.startCallByContactId(dialog.contactId)
                dialog.close()
            }
            onAddContact: presenter.addContact()
            onToggleBlocked: {
                if (presenter.contactIsBlocked)
                    presenter.unblockContact()
                else
                    presenter.blockContact()
            }
        }
    }
    footer: DialogFooter {
        Button { objectName: "contactDetailsClose"; text: qsTr("Close"); onClicked: dialog.close() }
    }
}
