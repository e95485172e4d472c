import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0
import "../ContactsPanel"

// The people the user blocked, each with a way to unblock them.
Dialog {
    id: dialog
    objectName: "blockedContactsDialog"
    title: qsTr("Blocked contacts")
    parent: Overlay.overlay
    height: Math.min(480, parent ? parent.height - 2 * Style.adaptiveMargin : 480)

    // The list is read once per model: each opening reads it anew, so that
    // people blocked since are in it.
    property var blocked: null
    Component {
        id: blockedModel
        BlockedContactListModel { objectName: "blockedContactList" }
    }
    onAboutToShow: {
        blocked = blockedModel.createObject(dialog)
        const root = blocked.index(-1, -1)
        if (blocked.canFetchMore(root))
            blocked.fetchMore(root)
    }
    onClosed: {
        if (blocked)
            blocked.destroy()
        blocked = null
    }
    onOpened: list.forceActiveFocus(Qt.TabFocusReason)

    contentItem: ListView {
        id: list
        objectName: "blockedList"
        implicitHeight: 320
        clip: true
        model: dialog.blocked
        currentIndex: count > 0 ? 0 : -1
        activeFocusOnTab: true
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: dialog.title
        Keys.onDeletePressed: if (currentItem && dialog.blocked) dialog.blocked.unblock(currentItem.contactId)
        delegate: ContactListDelegate {
            id: row
            objectName: "blockedRow:" + name
            width: ListView.view.width
            rightPadding: unblockButton.width + Style.spacingLarge
            contactId: model.contactId
            name: model.displayName || ""
            avatarSource: model.avatarUrl || ""
            current: ListView.isCurrentItem
            showFocus: list.activeFocus
            Button {
                id: unblockButton
                objectName: "unblock:" + row.name
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                text: qsTr("Unblock")
                Accessible.name: qsTr("Unblock %1").arg(row.name)
                onClicked: dialog.blocked.unblock(row.contactId)
            }
        }
        Text {
            anchors.centerIn: parent
            width: parent.width
            visible: list.count === 0
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.blocked && dialog.blocked.busy ? qsTr("Loading…") : qsTr("Nobody is blocked.")
            font: Style.bodyFont
            color: Style.textSecondary
        }
    }
    footer: DialogFooter {
        Button { objectName: "blockedClose"; text: qsTr("Close"); onClicked: dialog.close() }
    }
}
