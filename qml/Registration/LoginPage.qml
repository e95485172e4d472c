import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.desktop.project 1.0
import com.desktop.controls 1.0
import com.desktop.common 1.0

// A new account by login: the login, checked with the server before the
// password is chosen.
RegistrationPage {
    id: page
    objectName: "newLogin"
    title: qsTr("Choose a login")
    text: qsTr("Others find you by your login. It can hold Latin letters, digits and underscores.")
    submitText: qsTr("Check and continue")
    canSubmit: validator.result === InputValidator.Ok
    firstField: entry.field
    readonly property string login: entry.text.trim()

    onSubmitted: RegistrationService.checkUsername(login)
    // A refusal was about the login checked: another one has none yet.
    onLoginChanged: errorText = ""

    InputValidator {
        id: validator
        format: InputValidator.Username
        inputText: page.login
    }
    EntryField {
        id: entry
        objectName: "newLoginEntry"
        Layout.fillWidth: true
        label: qsTr("Login")
        placeholderText: qsTr("Your login")
        field.objectName: "newLoginField"
        field.focus: true
        field.inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        errorText: page.login === "" ? ""
                   : validator.result === InputValidator.InvalidCharacters ? qsTr("This login holds characters it cannot have")
                   : validator.result === InputValidator.TooLong ? qsTr("This login is too long")
                   : ""
    }
}
