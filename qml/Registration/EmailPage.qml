import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.desktop.project 1.0
import com.desktop.controls 1.0
import com.desktop.common 1.0

// A new account by e-mail: the address the code goes to.
RegistrationPage {
    id: page
    objectName: "email"
    title: qsTr("Your e-mail address")
    text: qsTr("We will send a confirmation code to this address.")
    submitText: qsTr("Send the code")
    canSubmit: validator.result === InputValidator.Ok
    firstField: entry.field
    readonly property string address: entry.text.trim()

    onSubmitted: RegistrationService.submitEmail(address)
    // A refusal was about the address sent, not about the one being typed.
    onAddressChanged: errorText = ""

    InputValidator {
        id: validator
        format: InputValidator.Email
        inputText: page.address
    }
    EntryField {
        id: entry
        objectName: "emailEntry"
        Layout.fillWidth: true
        label: qsTr("E-mail address")
        placeholderText: qsTr("name@example.org")
        field.objectName: "emailField"
        field.focus: true
        field.inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        errorText: page.address !== "" && validator.result === InputValidator.InvalidCharacters
                   ? qsTr("This is not an e-mail address") : ""
    }
}
