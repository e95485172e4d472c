import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// What can be done with a contact: write, call, add to or remove from the
// contact list, block or unblock.
Column {
    id: actions
    property bool isSelf: false
    property bool blocked: false
    property bool inContactList: true
    property bool canCall: false
    signal openChat()
    signal call()
    signal addContact()
    signal removeContact()
    signal toggleBlocked()
    spacing: Style.spacing

    // The keys go to Write or, for someone blocked, whose Write and Call are
    // off, to Unblock (adding him would unblock him without saying so). The
    // column itself is no stop: from it Tab would skip every action.
    function focusFirstAction() {
        (actions.blocked ? blockButton : writeButton).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Style.spacing
        Button {
            id: writeButton
            objectName: "contactOpenChat"
            width: Math.min(implicitWidth, (actions.width - Style.spacing) / 2)
            highlighted: true
            iconName: "chats_20"
            text: qsTr("Write")
            enabled: !actions.blocked
            onClicked: actions.openChat()
        }
        Button {
            objectName: "contactCall"
            width: Math.min(implicitWidth, (actions.width - Style.spacing) / 2)
            iconName: "call_20"
            text: qsTr("Call")
            visible: !actions.isSelf
            enabled: actions.canCall && !actions.blocked
            onClicked: actions.call()
        }
    }
    Button {
        objectName: "contactAdd"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: !actions.isSelf && !actions.inContactList
        flat: true
        iconName: "add_20"
        text: qsTr("Add to contacts")
        onClicked: actions.addContact()
    }
    Button {
        objectName: "contactRemove"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: !actions.isSelf && actions.inContactList
        flat: true
        iconName: "delete_20"
        text: qsTr("Remove from contacts")
        onClicked: actions.removeContact()
    }
    Button {
        id: blockButton
        objectName: "contactBlock"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: !actions.isSelf
        flat: true
        destructive: !actions.blocked
        iconName: "lock_20"
        text: actions.blocked ? qsTr("Unblock") : qsTr("Block")
        onClicked: actions.toggleBlocked()
    }
}
