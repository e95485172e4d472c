import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.desktop.project 1.0
import com.desktop.controls 1.0
import com.desktop.common 1.0

// A new account by phone number: the number the code goes to, with its
// country calling code.
RegistrationPage {
    id: page
    objectName: "phone"
    title: qsTr("Your phone number")
    text: qsTr("We will send a confirmation code to this number by SMS.")
    submitText: qsTr("Send the code")
    canSubmit: validator.result === InputValidator.Ok
    firstField: entry.field
    readonly property string number: entry.text.replace(/[\s()-]/g, "")

    onSubmitted: RegistrationService.submitPhoneNumber(number)
    // A refusal was about the number sent, not about the one being typed.
    onNumberChanged: errorText = ""

    InputValidator {
        id: validator
        format: InputValidator.PhoneNumber
        inputText: page.number
    }
    EntryField {
        id: entry
        objectName: "phoneEntry"
        Layout.fillWidth: true
        label: qsTr("Phone number with the country code")
        placeholderText: qsTr("+44 20 7946 0000")
        field.objectName: "phoneField"
        field.focus: true
        field.inputMethodHints: Qt.ImhDialableCharactersOnly
        errorText: page.number !== "" && validator.result === InputValidator.InvalidCharacters
                   ? qsTr("Start with + and the country code, then digits only") : ""
    }
}
