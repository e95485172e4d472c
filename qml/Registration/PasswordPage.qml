import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.desktop.project 1.0
import com.desktop.controls 1.0

// A new account by login: its password, typed twice.
RegistrationPage {
    id: page
    objectName: "newPassword"
    property string login: ""
    title: qsTr("Choose a password")
    text: login !== "" ? qsTr("You sign in as %1 with this password.").arg(login) : ""
    submitText: qsTr("Create the account")
    canSubmit: password.text !== "" && repeat.text !== ""
    firstField: password

    onSubmitted: {
        if (password.text !== repeat.text) {
            repeat.clear()
            showError(qsTr("The passwords do not match"))
            repeat.forceActiveFocus()
            return
        }
        const secret = password.text
        password.clear()
        repeat.clear()
        RegistrationService.signUp(login, secret)
    }

    PasswordField {
        id: password
        objectName: "newPasswordField"
        Layout.fillWidth: true
        focus: true
        placeholderText: qsTr("Password")
        KeyNavigation.tab: repeat
    }
    PasswordField {
        id: repeat
        objectName: "newPasswordRepeat"
        Layout.fillWidth: true
        placeholderText: qsTr("Repeat the password")
        KeyNavigation.backtab: password.revealButton
    }
}
