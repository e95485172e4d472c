import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0

// Setting, changing or removing the password of the data on this computer:
// the current one where there is one, the new one twice where one is set.
Dialog {
    id: dialog
    objectName: "containerPasswordDialog"
    parent: Overlay.overlay
    readonly property int set: 0
    readonly property int change: 1
    readonly property int remove: 2
    property int mode: set
    property var presenter: null
    property var toasts: null
    property string error: ""
    readonly property bool needsCurrent: mode !== set
    readonly property bool needsNew: mode !== remove
    readonly property bool acceptable: presenter !== null && !presenter.busy
        && (!needsCurrent || current.text !== "")
        && (!needsNew || (fresh.text !== "" && fresh.text === repeat.text))
    title: mode === set ? qsTr("Set a password") : mode === change ? qsTr("Change the password") : qsTr("Remove the password")

    function openFor(which) {
        mode = which
        open()
    }
    function submit() {
        if (!acceptable)
            return
        error = ""
        if (mode === set)
            presenter.setPassword(fresh.text)
        else if (mode === change)
            presenter.changePassword(current.text, fresh.text)
        else
            presenter.unsetPassword(current.text)
    }
    onAboutToShow: {
        current.text = ""
        fresh.text = ""
        repeat.text = ""
        error = ""
    }
    onOpened: (needsCurrent ? current : fresh).forceActiveFocus(Qt.TabFocusReason)

    Connections {
        target: dialog.presenter
        function onCurrentPasswordInvalid() { if (dialog.visible) dialog.error = qsTr("The current password is wrong.") }
        function onNewPasswordInvalid() { if (dialog.visible) dialog.error = qsTr("This password cannot be used.") }
        function onPasswordSet() { dialog.done(qsTr("The password is set.")) }
        function onPasswordUnset() { dialog.done(qsTr("The password is removed.")) }
    }
    function done(text) {
        if (!visible)
            return
        close()
        if (toasts)
            toasts.show(text)
    }

    contentItem: Column {
        spacing: Style.spacing
        PasswordField {
            id: current
            objectName: "containerCurrentPassword"
            visible: dialog.needsCurrent
            width: parent.width
            placeholderText: qsTr("Current password")
            Accessible.name: placeholderText
            // A refusal concerns the value it refused, not the one typed since.
            onTextEdited: dialog.error = ""
            onAccepted: if (!dialog.needsNew) dialog.submit()
        }
        PasswordField {
            id: fresh
            objectName: "containerNewPassword"
            visible: dialog.needsNew
            width: parent.width
            placeholderText: qsTr("New password")
            Accessible.name: placeholderText
            onTextEdited: dialog.error = ""
            KeyNavigation.tab: repeat
        }
        // The meter's room is kept while the field is empty.
        Item {
            visible: dialog.needsNew
            width: parent.width
            height: strength.implicitHeight
            PasswordStrength { id: strength; visible: level > 0; password: fresh.text }
        }
        PasswordField {
            id: repeat
            objectName: "containerRepeatPassword"
            visible: dialog.needsNew
            width: parent.width
            placeholderText: qsTr("Repeat the new password")
            Accessible.name: placeholderText
            KeyNavigation.backtab: fresh.revealButton
            onAccepted: dialog.submit()
        }
        ErrorLine {
            labelName: "containerPasswordError"
            text: dialog.needsNew && repeat.text !== "" && fresh.text !== repeat.text ? qsTr("The passwords differ.") : dialog.error
        }
    }
    footer: DialogFooter {
        Button { objectName: "containerPasswordCancel"; text: qsTr("Cancel"); flat: true; onClicked: dialog.close() }
        Button {
            objectName: "containerPasswordSave"
            text: dialog.mode === dialog.remove ? qsTr("Remove") : qsTr("Save")
            highlighted: true
            destructive: dialog.mode === dialog.remove
            enabled: dialog.acceptable
            onClicked: dialog.submit()
        }
    }
}
