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
    property string currentError: ""
    property string freshError: ""
    property bool busy: false
    // Where the outcome is told once the dialog is gone.
    property var toasts: null
    readonly property bool acceptable: current.text !== "" && fresh.text !== "" && fresh.text === repeat.text && !busy

    function submit() {
        if (!acceptable)
            return
        error = ""
        currentError = ""
        freshError = ""
        busy = true
        ProfilePresenter.changeAccountPassword(current.text, fresh.text)
    }
    onAboutToShow: {
        current.text = ""
        fresh.text = ""
        repeat.text = ""
        error = ""
        currentError = ""
        freshError = ""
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
            case ProfilePresenter.WrongOldPassword: dialog.currentError = qsTr("The current password is wrong."); return
            case ProfilePresenter.PasswordsAreTheSame: dialog.freshError = qsTr("The new password is the current one."); return
            case ProfilePresenter.NetworkError: dialog.error = qsTr("No connection. Try again later."); return
            default: dialog.error = qsTr("The password could not be changed."); return
            }
        }
    }

    // Each error stands under the field it concerns, in a line kept free for
    // it, and goes when that field is edited: the dialog never changes size,
    // so the fields stay under the pointer.
    component FieldError: Text {
        width: parent.width
        height: fontMetrics.height
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Style.captionFont
        color: Style.error
        FontMetrics { id: fontMetrics; font: Style.captionFont }
    }
    contentItem: Column {
        spacing: Style.spacingSmall
        PasswordField {
            id: current
            objectName: "accountCurrentPassword"
            width: parent.width
            placeholderText: qsTr("Current password")
            error: currentErrorLine.text !== ""
            Accessible.name: placeholderText
            Accessible.description: currentErrorLine.text
            KeyNavigation.tab: fresh
            onTextEdited: dialog.currentError = ""
        }
        FieldError { id: currentErrorLine; objectName: "accountCurrentPasswordError"; text: dialog.currentError }
        PasswordField {
            id: fresh
            objectName: "accountNewPassword"
            width: parent.width
            placeholderText: qsTr("New password")
            error: freshErrorLine.text !== ""
            Accessible.name: placeholderText
            Accessible.description: freshErrorLine.text
            KeyNavigation.tab: repeat
            KeyNavigation.backtab: current.revealButton
            onTextEdited: dialog.freshError = ""
        }
        // The meter's room is kept while the field is empty.
        Item {
            width: parent.width
            height: strength.implicitHeight
            PasswordStrength { id: strength; password: fresh.text }
        }
        FieldError { id: freshErrorLine; objectName: "accountNewPasswordError"; text: dialog.freshError }
        PasswordField {
            id: repeat
            objectName: "accountRepeatPassword"
            width: parent.width
            placeholderText: qsTr("Repeat the new password")
            error: repeatErrorLine.text !== ""
            Accessible.name: placeholderText
            Accessible.description: repeatErrorLine.text
            KeyNavigation.backtab: fresh.revealButton
            onAccepted: dialog.submit()
        }
        FieldError {
            id: repeatErrorLine
            objectName: "accountRepeatPasswordError"
            text: repeat.text !== "" && fresh.text !== repeat.text ? qsTr("The passwords differ.") : ""
        }
        // What concerns no one field: the connection, the server.
        FieldError { objectName: "accountPasswordError"; text: dialog.error }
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
