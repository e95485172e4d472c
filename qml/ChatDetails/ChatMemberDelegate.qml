import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0

// One member of a group: who they are, their role, and for an administrator
// the menu of what can be done with them.
ItemDelegate {
    id: row
    property var contactId: 0
    property string name: ""
    property url avatarSource: ""
    // Chat::ContactRole: Admin 1, User 2, Excluded 3, PendingUser 4.
    property int role: 0
    property bool isSelf: false
    property bool canManage: false
    readonly property bool admin: role === 1
    signal makeAdmin()
    signal unmakeAdmin()
    signal remove()

    objectName: "memberRow:" + name
    implicitHeight: Style.delegateHeightSmall
    leftPadding: 0
    rightPadding: 0
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.ListItem
    Accessible.name: roleText.text !== "" ? name + ", " + roleText.text : name

    function roleName(role) {
        switch (role) {
        case 1: return qsTr("Administrator")
        // Removed by an administrator, or the group closed: one who left
        // has no row at all.
        case 3: return qsTr("Not a member")
        case 4: return qsTr("Invited")
        default: return ""
        }
    }

    background: Rectangle { color: row.hovered ? Style.hover : "transparent"; radius: Style.radiusSmall }
    contentItem: Item {
        Avatar {
            id: avatar
            anchors { left: parent.left; leftMargin: Style.spacing; verticalCenter: parent.verticalCenter }
            size: Style.avatarSizeSmall
            name: row.name
            source: row.avatarSource
        }
        Text {
            id: nameText
            anchors { left: avatar.right; leftMargin: Style.spacingLarge; right: roleText.left; rightMargin: Style.spacing; verticalCenter: parent.verticalCenter }
            text: row.isSelf ? qsTr("%1 (you)").arg(row.name) : row.name
            horizontalAlignment: Text.AlignLeft
            textFormat: Text.PlainText
            font: Style.bodyMediumFont
            color: Style.textPrimary
            elide: Text.ElideRight
        }
        Text {
            id: roleText
            objectName: "memberRole:" + row.name
            anchors { right: menuButton.left; rightMargin: Style.spacing; verticalCenter: parent.verticalCenter }
            text: row.roleName(row.role)
            font: Style.captionFont
            color: row.admin ? Style.accent : Style.textSecondary
        }
        IconButton {
            id: menuButton
            objectName: "memberMenu:" + row.name
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            visible: row.canManage && !row.isSelf
            width: visible ? implicitWidth : 0
            iconName: "more_20"
            text: qsTr("Actions for %1").arg(row.name)
            onClicked: menu.open()
            Menu {
                id: menu
                objectName: "memberActions"
                y: menuButton.height
                MenuItem {
                    objectName: "memberMakeAdmin"
                    visible: !row.admin
                    height: visible ? implicitHeight : 0
                    text: qsTr("Make administrator")
                    onTriggered: row.makeAdmin()
                }
                MenuItem {
                    objectName: "memberUnmakeAdmin"
                    visible: row.admin
                    height: visible ? implicitHeight : 0
                    text: qsTr("Remove as administrator")
                    onTriggered: row.unmakeAdmin()
                }
                MenuItem {
                    objectName: "memberRemove"
                    text: qsTr("Remove from group")
                    onTriggered: row.remove()
                }
            }
        }
    }
}
