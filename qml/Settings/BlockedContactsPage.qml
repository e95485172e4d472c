import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0
import "../ContactsPanel"

// The people the user blocked, each with a way to unblock them; read anew
// each time the page is shown.
SettingsPage {
    id: page
    title: qsTr("Blocked contacts")

    property var blocked: null
    Component {
        id: blockedModel
        BlockedContactListModel { objectName: "settingsBlockedList" }
    }
    function reload() {
        if (blocked)
            blocked.destroy()
        blocked = blockedModel.createObject(page)
        const root = blocked.index(-1, -1)
        if (blocked.canFetchMore(root))
            blocked.fetchMore(root)
    }
    onVisibleChanged: if (visible) reload()
    Component.onCompleted: if (visible) reload()

    Repeater {
        id: blockedRows
        model: page.blocked
        ContactListDelegate {
            id: row
            objectName: "settingsBlockedRow:" + name
            width: parent.width
            rightPadding: unblockButton.width + Style.spacingLarge
            contactId: model.contactId
            name: model.displayName || ""
            avatarSource: model.avatarUrl || ""
            Button {
                id: unblockButton
                objectName: "settingsUnblock:" + row.name
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                text: qsTr("Unblock")
                Accessible.name: qsTr("Unblock %1").arg(row.name)
                onClicked: page.blocked.unblock(row.contactId)
            }
        }
    }
    Text {
        x: Style.spacingLarge
        objectName: "settingsNobodyBlocked"
        visible: blockedRows.count === 0
        text: page.blocked && page.blocked.busy ? qsTr("Loading…") : qsTr("Nobody is blocked.")
        textFormat: Text.PlainText
        font: Style.bodyFont
        color: Style.textSecondary
    }
}
