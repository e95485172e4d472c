import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0

// The details of one chat: for a group its picture, name, link and members
// with their roles, and what the user may do there; for a one-to-one chat the
// contact's details. Muting, the files and media, clearing the history,
// leaving and deleting are in both where they apply.
Dialog {
    id: dialog
    objectName: "chatDetailsDialog"
    property var chatId: 0
    readonly property bool group: presenter.chatType === 1 || presenter.chatType === 3
    title: group ? qsTr("Group details") : qsTr("Chat details")
    parent: Overlay.overlay
    width: Math.min(440, parent ? parent.width - 2 * Style.adaptiveMargin : 440)
    height: Math.min(680, parent ? parent.height - 2 * Style.adaptiveMargin : 680)
    // The chat is gone for the user: left or deleted.
    signal chatClosed()
    signal filesRequested(var chatId)
    signal contactRequested(var contactId)

    function show(id) {
        chatId = id
        open()
    }

    ChatPresenter {
        id: presenter
        objectName: "chatDetailsPresenter"
        chatId: dialog.chatId
        onChatLeft: { dialog.close(); dialog.chatClosed() }
        onChatDeleted: { dialog.close(); dialog.chatClosed() }
        onChatActionError: function (text) { errorText.text = text }
        onChatUpdateError: function (text) { errorText.text = text }
    }

    onAboutToShow: errorText.text = ""
    // The first control from the top: the dialog's own chain starts at its
    // footer, and Close is its last stop. Its ring shows also when it had
    // the keys already (the dialog opened again gives them back to it).
    function focusFirstControl() {
        const first = closeButton.nextItemInFocusChain(true)
        first.forceActiveFocus(Qt.TabFocusReason)
        DialogStack.showRing(first)
    }
    // Opened by the keys, they go on to the first control, its ring showing
    // where they are; by the mouse they rest before it, on no ring.
    onOpened: {
        if (DialogStack.openedByKeys(dialog))
            focusFirstControl()
        else
            keysStart.forceActiveFocus(Qt.OtherFocusReason)
    }

    // The group's picture and name stay under the title; what follows
    // scrolls below them, clipped at their edge.
    contentItem: Item {
        // Where the keys rest as the mouse opens the dialog, no stop itself: Tab goes
        // to the first control from the top, Shift+Tab to the last. (A pane
        // given the keys would have Tab pass over the controls in it.)
        Item {
            id: keysStart
            objectName: "chatDetailsStart"
            // A reader says where the keys are: in this dialog.
            Accessible.role: Accessible.Pane
            Accessible.name: dialog.title
            Keys.onTabPressed: dialog.focusFirstControl()
            Keys.onBacktabPressed: closeButton.forceActiveFocus(Qt.BacktabFocusReason)
        }
        ChatDetailsHeader {
            id: groupHeader
            width: parent.width
            visible: dialog.group
            chatId: dialog.chatId
            name: presenter.chatName
            avatarSource: presenter.chatAvatarUrl
            membersCount: presenter.membersCount
            canEdit: presenter.canEditChatProperties
            onEditRequested: editDialog.show(presenter.chatName, presenter.chatAvatarUrl)
        }
        Flickable {
            id: content
            objectName: "chatDetailsContent"
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom
                      top: groupHeader.visible ? groupHeader.bottom : parent.top
                      topMargin: groupHeader.visible ? Style.margin : 0 }
            clip: true
            // Room at the edges for the focus rings of the controls there
            // (a member's menu button at the right, the last at the bottom).
            readonly property real ringRoom: Style.focusRingWidth + 1
            contentHeight: column.height + 2 * ringRoom
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            FocusInView { flickable: content }

            Column {
                id: column
                x: content.ringRoom
                y: content.ringRoom
                width: content.width - 2 * content.ringRoom
                spacing: Style.margin

                SingleChatDetails {
                    width: parent.width
                    visible: !dialog.group
                    contactId: presenter.singleChatContactId
                }
                Text {
                    textFormat: Text.PlainText
                    id: errorText
                    objectName: "chatDetailsError"
                    width: parent.width
                    visible: text !== ""
                    horizontalAlignment: Text.AlignHCenter
                    font: Style.captionFont
                    color: Style.error
                    wrapMode: Text.Wrap
                }
                ChatLinkRow {
                    width: parent.width
                    visible: dialog.group && link !== ""
                    link: presenter.joinUrl
                }
                ChatDetailsActions {
                    width: parent.width
                    muted: presenter.chatMuted
                    // The server keeps a mute for the group's members alone.
                    canMute: !presenter.chatClosed
                    showFiles: presenter.showFilesAndMedia
                    canLeave: presenter.canLeaveChat && !presenter.chatClosed
                    canDelete: !dialog.group || presenter.hasAdminRights || presenter.chatClosed
                    group: dialog.group
                    closed: presenter.chatClosed
                    onMuteToggled: function (muted) { presenter.setChatMuted(muted) }
                    onFilesRequested: dialog.filesRequested(dialog.chatId)
                    onClearHistoryRequested: confirmClear.open()
                    onLeaveRequested: confirmLeave.open()
                    onDeleteRequested: confirmDelete.open()
                }
                ChatMembersList {
                    width: parent.width
                    visible: dialog.group && presenter.showMemberList
                    presenter: presenter
                    canManage: presenter.hasAdminRights && !presenter.chatClosed
                    onAddRequested: addDialog.show(presenter.members)
                    // The contact's own dialog takes over: writing to them from
                    // there opens another chat than this one.
                    onMemberActivated: function (contactId) { dialog.close(); dialog.contactRequested(contactId) }
                }
            }
        }
    }
    footer: DialogFooter {
        Button { id: closeButton; objectName: "chatDetailsClose"; text: qsTr("Close"); onClicked: dialog.close() }
    }

    ChatEditDialog {
        id: editDialog
        onSaveRequested: function (name, avatar, nameChanged, avatarChanged) {
            if (nameChanged && avatarChanged)
                presenter.updateGroupNameAndAvatar(name, avatar)
            else if (nameChanged)
                presenter.updateGroupName(name)
            else if (avatarChanged)
                presenter.updateGroupAvatar(avatar)
        }
    }
    AddMembersDialog {
        id: addDialog
        onMembersChosen: function (ids) { presenter.addMembers(ids) }
    }
    ConfirmationDialog {
        id: confirmClear
        objectName: "chatClearHistoryConfirmation"
        title: qsTr("Clear the history?")
        text: qsTr("The chat's messages are deleted from this device.")
        confirmText: qsTr("Clear")
        destructive: true
        onAccepted: presenter.clearHistory()
    }
    ConfirmationDialog {
        id: confirmLeave
        objectName: "chatLeaveConfirmation"
        title: qsTr("Leave the group?")
        text: qsTr("You will no longer receive its messages.")
        confirmText: qsTr("Leave")
        destructive: true
        onAccepted: presenter.leaveChat()
    }
    ConfirmationDialog {
        id: confirmDelete
        objectName: "chatDeleteConfirmation"
        title: dialog.group && !presenter.chatClosed ? qsTr("Delete the group?") : qsTr("Delete the chat?")
        // One no longer in the group deletes it for herself, and the server
        // tells her other devices, which drop it too.
        text: dialog.group && !presenter.chatClosed ? qsTr("The group and its messages are deleted for every member.")
              : presenter.chatClosed ? qsTr("The chat and its messages are deleted from all your devices.")
              : qsTr("The chat and its messages are deleted from this device.")
        confirmText: qsTr("Delete")
        destructive: true
        onAccepted: {
            if (dialog.group && !presenter.chatClosed)
                presenter.deleteGroupChat()
            else
                presenter.deleteChat()
        }
    }
}
