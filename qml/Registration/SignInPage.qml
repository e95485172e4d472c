import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.desktop.project 1.0
import com.desktop.controls 1.0
import com.desktop.common 1.0

// Signing in to an existing account with its login and password.
RegistrationPage {
    id: page
    objectName: "signIn"
    title: qsTr("Sign in")
    text: qsTr("Enter the login and the password of your account.")
    submitText: qsTr("Sign in")
    canSubmit: login.text.trim() !== "" && password.text !== ""
    firstField: login.text.trim() === "" ? login.field : password

    onSubmitted: {
        const secret = password.text
        password.clear()
        RegistrationService.signIn(login.text.trim(), secret)
    }

    EntryField {
        id: login
        objectName: "signInLogin"
        Layout.fillWidth: true
        label: qsTr("Login")
        placeholderText: qsTr("Your login")
        field.objectName: "signInLoginField"
        field.focus: true
        field.inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
    }
    PasswordField {
        id: password
        objectName: "signInPassword"
        Layout.fillWidth: true
    }
}
