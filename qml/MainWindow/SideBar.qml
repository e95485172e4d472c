import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0
import "../Call"

// The narrow bar on the left: the user's own avatar with the main menu, and
// the sections of the central panel.
Rectangle {
    id: bar
    // 0: chats, 1: contacts.
    property int section: 0
    property int unreadChats: 0
    signal newChatRequested()
    signal newGroupRequested()
    signal blockedContactsRequested()
    signal settingsRequested()
    // The own profile, while its presenter exists in this build.
    readonly property var profile: typeof ProfilePresenter !== "undefined" ? ProfilePresenter : null
    readonly property string ownName: profile && profile.displayName ? profile.displayName : ""

    width: Style.controlHeight + 2 * Style.spacingLarge
    color: Style.panelBackground
    Accessible.role: Accessible.ToolBar
    Accessible.name: qsTr("Sections")

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: Style.spacingLarge
        spacing: Style.spacing

        ToolButton {
            id: menuButton
            objectName: "mainMenuButton"
            implicitWidth: Style.controlHeight
            implicitHeight: Style.controlHeight
            text: bar.ownName !== "" ? qsTr("Menu of %1").arg(bar.ownName) : qsTr("Menu")
            display: AbstractButton.IconOnly
            Accessible.name: text
            // Beside the button as the rail's other tips; the open menu lies
            // where the tip would show. The tool tip reads markup: the name
            // stays out of it.
            ToolTip {
                objectName: "mainMenuButtonToolTip"
                visible: menuButton.hovered && !(bar.mainMenu && bar.mainMenu.visible)
                text: qsTr("Menu")
                x: menuButton.width + Style.spacingSmall
                y: Math.round((menuButton.height - implicitHeight) / 2)
            }
            contentItem: Item {
                ListAvatar {
                    anchors.centerIn: parent
                    visible: bar.ownName !== ""
                    size: Style.avatarSizeSmall
                    name: bar.ownName
                    source: bar.profile && bar.profile.avatarUrl ? bar.profile.avatarUrl : ""
                }
                IconImage { anchors.centerIn: parent; visible: bar.ownName === ""; name: "menu_20" }
            }
            onClicked: bar.menu().popup(menuButton, menuButton.width, 0)
        }
        Item { width: 1; height: Style.spacing }
        IconButton {
            objectName: "sideChats"
            iconName: "chats_20"
            text: bar.unreadChats > 0 ? qsTr("Chats, %n with unread messages", "", bar.unreadChats) : qsTr("Chats")
            toolTipText: qsTr("Chats")
            toolTipBeside: true
            checkable: true
            checked: bar.section === 0
            onClicked: bar.section = 0
        }
        IconButton {
            objectName: "sideContacts"
            iconName: "contacts_20"
            text: qsTr("Contacts")
            toolTipBeside: true
            checkable: true
            checked: bar.section === 1
            onClicked: bar.section = 1
        }
    }

    // The main menu, made at its first opening.
    property Menu mainMenu: null
    function menu() {
        if (mainMenu === null)
            mainMenu = menuComponent.createObject(bar)
        return mainMenu
    }
    Component {
        id: menuComponent
        Menu {
            objectName: "mainMenu"
            MenuItem { objectName: "menuNewChat"; text: qsTr("New chat"); iconName: "add_20"; onTriggered: bar.newChatRequested() }
            MenuItem { objectName: "menuNewGroup"; text: qsTr("New group"); iconName: "group_20"; onTriggered: bar.newGroupRequested() }
            MenuItem { objectName: "menuContacts"; text: qsTr("Contacts"); iconName: "user_20"; onTriggered: bar.section = 1 }
            MenuItem { objectName: "menuCalls"; text: qsTr("Calls"); iconName: "call_20"; onTriggered: CallCenter.showCallList() }
            MenuItem { objectName: "menuBlocked"; text: qsTr("Blocked contacts"); iconName: "lock_20"; onTriggered: bar.blockedContactsRequested() }
            MenuItem { objectName: "menuSettings"; text: qsTr("Settings"); iconName: "settings_20"; onTriggered: bar.settingsRequested() }
            MenuSeparator {}
            MenuItem { objectName: "menuQuit"; text: qsTr("Quit"); iconName: "logout_20"; onTriggered: Qt.quit() }
        }
    }
}
