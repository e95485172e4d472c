import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.models 1.0
import com.desktop.project 1.0

// A group's members with their roles; administrators add members, remove
// them and make or unmake administrators. A click on another member asks for
// their contact details.
Column {
    id: members
    property var presenter: null
    property bool canManage: false
    signal addRequested()
    signal memberActivated(var contactId)
    spacing: Style.spacingSmall

    ChatAdminListFilterProxyModel {
        id: admins
        sourceModel: members.presenter ? members.presenter.chatMembers : null
        onRowsInserted: members.adminCount = rowCount()
        onRowsRemoved: members.adminCount = rowCount()
        onModelReset: members.adminCount = rowCount()
        onLayoutChanged: members.adminCount = rowCount()
    }
    property int adminCount: 0

    Item {
        width: parent.width
        height: Style.controlHeight
        Text {
            anchors { left: parent.left; verticalCenter: parent.verticalCenter; right: addButton.left }
            text: qsTr("Members")
            font: Style.subtitleFont
            color: Style.textTitle
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Button {
            id: addButton
            objectName: "membersAdd"
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            visible: members.canManage
            flat: true
            iconName: "add_20"
            text: qsTr("Add")
            Accessible.name: qsTr("Add members")
            onClicked: members.addRequested()
        }
    }
    Text {
        objectName: "membersAdminCount"
        width: parent.width
        text: members.adminCount === 1 ? qsTr("1 administrator") : qsTr("%1 administrators").arg(members.adminCount)
        font: Style.captionFont
        color: Style.textSecondary
    }
    // Within the details' own scrolling: every row is laid out.
    ListView {
        id: list
        objectName: "membersList"
        width: parent.width
        height: contentHeight
        interactive: false
        model: members.presenter ? members.presenter.chatMembers : null
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Members")
        delegate: ChatMemberDelegate {
            width: ListView.view.width
            contactId: model.contactId
            name: model.contactName || ""
            avatarSource: model.contactAvatarUrl || ""
            role: model.chatContactRole || 0
            isSelf: (Number(model.contactFlags) & 1) !== 0 || String(model.contactId) === String(ProfilePresenter.contactId)
            canManage: members.canManage
            onMakeAdmin: members.presenter.setMemberToAdmin(contactId)
            onUnmakeAdmin: members.presenter.setMemberToUser(contactId)
            onRemove: {
                confirmRemove.contactId = contactId
                confirmRemove.name = name
                confirmRemove.open()
            }
            onClicked: if (!isSelf) members.memberActivated(contactId)
        }
    }

    // Removed, a member no longer receives the group's messages; only an
    // administrator can add them back.
    ConfirmationDialog {
        id: confirmRemove
        objectName: "memberRemoveConfirmation"
        property var contactId: 0
        property string name: ""
        title: qsTr("Remove from the group?")
        text: qsTr("%1 will no longer receive the group's messages.").arg(name)
        confirmText: qsTr("Remove")
        destructive: true
        onAccepted: members.presenter.deleteMember(contactId)
    }
}
