import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The account password: the current one, the new one twice.
Dialog {
    id: dialog
    objectName: "accountPasswordDialog"
    title: qsTr("Account password")
    parent: Overlay.overlay
    property string error: ""
    property bool busy: false
    // Where the outcome is told once the dialog is gone.
    property var toasts: null
    readonly property bool acceptable: current.text !== "" && fresh.text !== "" && fresh.text === repeat.text && !busy

    function submit() {
        if (!acceptable)
            return
        error = ""
        busy = true
        ProfilePresenter.changeAccountPassword(current.text, fresh.text)
    }
    onAboutToShow: {
        current.text = ""
        fresh.text = ""
        repeat.text = ""
        error = ""
        busy = false
    }
    onOpened: current.forceActiveFocus(Qt.TabFocusReason)

    Connections {
        target: ProfilePresenter
        function onAccountPasswordChangeResult(result) {
            if (!dialog.visible)
                return
            dialog.busy = false
            switch (result) {
            case ProfilePresenter.Ok: dialog.close(); if (dialog.toasts) dialog.toasts.show(qsTr("The account password is changed.")); return
            case ProfilePresenter.WrongOldPassword: dialog.error = qsTr("The current password is wrong."); return
            case ProfilePresenter.PasswordsAreTheSame: dialog.error = qsTr("The new password is the current one."); return
            case ProfilePresenter.NetworkError: dialog.error = qsTr("No connection. Try again later."); return
            default: dialog.error = qsTr("The password could not be changed."); return
            }
        }
    }

    contentItem: Column {
        spacing: Style.spacing
        PasswordField {
            id: current
            objectName: "accountCurrentPassword"
            width: parent.width
            placeholderText: qsTr("Current password")
            Accessible.name: placeholderText
            KeyNavigation.tab: fresh
        }
        PasswordField {
            id: fresh
            objectName: "accountNewPassword"
            width: parent.width
            placeholderText: qsTr("New password")
            Accessible.name: placeholderText
            KeyNavigation.tab: repeat
        }
        PasswordStrength { password: fresh.text }
        PasswordField {
            id: repeat
            objectName: "accountRepeatPassword"
            width: parent.width
            placeholderText: qsTr("Repeat the new password")
            Accessible.name: placeholderText
            onAccepted: dialog.submit()
        }
        Text {
            objectName: "accountPasswordError"
            width: parent.width
            visible: text !== ""
            text: repeat.text !== "" && fresh.text !== repeat.text ? qsTr("The passwords differ.") : dialog.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Style.captionFont
            color: Style.error
        }
    }
    footer: DialogFooter {
        Button { objectName: "accountPasswordCancel"; text: qsTr("Cancel"); flat: true; onClicked: dialog.close() }
        Button {
            objectName: "accountPasswordSave"
            text: qsTr("Change")
            highlighted: true
            enabled: dialog.acceptable
            onClicked: dialog.submit()
        }
    }
}
