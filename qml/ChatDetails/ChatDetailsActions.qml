import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// What can be done with a chat from its details: mute it, see its files and
// media, clear its history, leave it, delete it.
Column {
    id: actions
    property bool muted: false
    property bool canMute: true
    property bool showFiles: true
    property bool canLeave: false
    property bool canDelete: false
    property bool group: false
    // The user is no longer in the group, or it was closed.
    property bool closed: false
    signal muteToggled(bool muted)
    signal filesRequested()
    signal clearHistoryRequested()
    signal leaveRequested()
    signal deleteRequested()
    spacing: 0

    SwitchDelegate {
        objectName: "chatMute"
        width: parent.width
        text: qsTr("Mute notifications")
        checked: actions.muted
        enabled: actions.canMute
        onToggled: {
            actions.muteToggled(checked)
            // The chat's state decides what is shown.
            checked = Qt.binding(function () { return actions.muted })
        }
    }
    DetailsActionRow {
        objectName: "chatDetailsFiles"
        width: parent.width
        visible: actions.showFiles
        text: qsTr("Files and media")
        iconName: "folder_20"
        onClicked: actions.filesRequested()
    }
    DetailsActionRow {
        objectName: "chatClearHistory"
        width: parent.width
        text: qsTr("Clear history")
        iconName: "delete_20"
        onClicked: actions.clearHistoryRequested()
    }
    DetailsActionRow {
        objectName: "chatLeave"
        width: parent.width
        visible: actions.canLeave
        text: qsTr("Leave group")
        iconName: "logout_20"
        onClicked: actions.leaveRequested()
    }
    DetailsActionRow {
        objectName: "chatDelete"
        width: parent.width
        visible: actions.canDelete
        // Out of the group, one deletes only her own copy: no "group" in the
        // name, as in the question that follows.
        text: actions.group && !actions.closed ? qsTr("Delete group") : qsTr("Delete chat")
        iconName: "delete_20"
        destructive: true
        onClicked: actions.deleteRequested()
    }
}
