import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0
import com.desktop.models 1.0

// A new group chat (or channel, where the deployment has them): its name and
// members. Groups are always made encrypted; members can be added while the
// group, the user included, stays below its largest size.
Dialog {
    id: dialog
    objectName: "newGroupDialog"
    readonly property bool channelsAllowed: Features.contains(Features.Channels) === true
    readonly property bool channel: channelsAllowed && channelSwitch.checked
    readonly property int limit: channel ? presenter.maxChannelSize : presenter.maxGroupSize
    readonly property int memberCount: presenter.contacts.length
    title: channel ? qsTr("New channel") : qsTr("New group")
    parent: Overlay.overlay
    height: Math.min(600, parent ? parent.height - 2 * Style.adaptiveMargin : 600)
    signal chatOpened(var chatId)

    function isMember(id) {
        const list = presenter.contacts
        for (let i = 0; i < list.length; ++i) {
            if (String(list[i]) === String(id))
                return true
        }
        return false
    }
    function toggle(id) {
        if (isMember(id))
            presenter.removeContact(id)
        else if (memberCount + 1 < limit)
            presenter.addContact(id)
    }

    NewChatPresenter {
        id: presenter
        chatType: dialog.channel ? NewChatPresenter.Channel : NewChatPresenter.GroupChat
        onChatOpened: function (chatId) { dialog.chatOpened(chatId); dialog.close() }
    }
    // The user's contacts, the view's one model.
    property var contactSource: null
    FilteredContactListModel { id: filtered; sourceModel: dialog.contactSource; filterString: search.text.trim() }

    onAboutToShow: {
        presenter.resetState()
        presenter.chatType = Qt.binding(function () { return dialog.channel ? NewChatPresenter.Channel : NewChatPresenter.GroupChat })
        presenter.encrypted = true
        nameField.clear()
        search.clear()
        channelSwitch.checked = false
    }
    onOpened: nameField.forceActiveFocus(Qt.TabFocusReason)

    contentItem: Item {
        implicitHeight: 420
        TextField {
            id: nameField
            objectName: "groupName"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            placeholderText: dialog.channel ? qsTr("Channel name") : qsTr("Group name")
            Accessible.name: placeholderText
            // The longest name a group keeps: more would be cut off unseen.
            maximumLength: 50
            onTextChanged: presenter.chatName = text.trim()
            KeyNavigation.tab: dialog.channelsAllowed ? channelSwitch : search
        }
        SwitchDelegate {
            id: channelSwitch
            objectName: "groupIsChannel"
            anchors { left: parent.left; right: parent.right; top: nameField.bottom; topMargin: Style.spacing }
            visible: dialog.channelsAllowed
            height: visible ? implicitHeight : 0
            text: qsTr("Channel: only administrators post")
        }
        SearchField {
            id: search
            objectName: "groupMemberSearch"
            anchors { left: parent.left; right: parent.right; top: channelSwitch.bottom; topMargin: Style.spacing }
            placeholderText: qsTr("Add members")
            Accessible.name: placeholderText
            KeyNavigation.down: list
        }
        Text {
            id: counter
            objectName: "groupMemberCount"
            anchors { left: parent.left; right: parent.right; top: search.bottom; topMargin: Style.spacing }
            // Both numbers count the user too, as the limit does: a full
            // group reads "100 of 100", never more than its limit.
            text: qsTr("%1 of %2 members").arg(dialog.memberCount + 1).arg(dialog.limit)
            font: Style.captionFont
            color: Style.textSecondary
            elide: Text.ElideRight
        }
        ListView {
            id: list
            objectName: "groupContacts"
            anchors { left: parent.left; right: parent.right; top: counter.bottom; bottom: parent.bottom; topMargin: Style.spacingSmall }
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
            Keys.onSpacePressed: if (currentItem) dialog.toggle(currentItem.contactId)
            onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
            delegate: CheckDelegate {
                id: row
                readonly property var contactId: model.contactId
                objectName: "groupContact:" + (model.contactName || "")
                width: ListView.view.width
                text: model.contactName || ""
                checked: dialog.isMember(contactId)
                enabled: checked || dialog.memberCount + 1 < dialog.limit
                focusPolicy: Qt.NoFocus
                Accessible.name: text
                // Names are other people's text: never read as markup.
                contentItem: Text {
                    leftPadding: row.mirrored ? row.indicator.width + row.spacing : 0
                    rightPadding: row.mirrored ? 0 : row.indicator.width + row.spacing
                    text: row.text
                    horizontalAlignment: row.mirrored ? Text.AlignRight : Text.AlignLeft
                    textFormat: Text.PlainText
                    font: row.font
                    color: row.enabled ? Style.textPrimary : Style.textDisabled
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: {
                    list.currentIndex = index
                    dialog.toggle(contactId)
                    // The presenter's list decides what is checked.
                    checked = Qt.binding(function () { return dialog.isMember(row.contactId) })
                }
                FocusRing { control: null; shown: list.activeFocus && row.ListView.isCurrentItem; anchors.margins: 1; radius2: 0 }
            }
            // An empty list says why, as the new chat's does.
            Text {
                objectName: "groupContactsEmpty"
                anchors.centerIn: parent
                width: parent.width
                visible: list.count === 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: search.text.trim() === "" ? qsTr("No contacts yet. Find people in Contacts.") : qsTr("Nobody found")
                font: Style.bodyFont
                color: Style.textSecondary
            }
        }
    }
    footer: DialogFooter {
        Button { objectName: "newGroupCancel"; text: qsTr("Cancel"); onClicked: dialog.close() }
        Button {
            objectName: "newGroupCreate"
            text: qsTr("Create")
            highlighted: true
            enabled: presenter.canCreateChat
            onClicked: presenter.accept()
        }
    }
}
