import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.desktop.project 1.0
import com.desktop.controls 1.0
import com.desktop.common 1.0

// The account asks for the code of its authenticator app.
RegistrationPage {
    id: page
    objectName: "twoFactor"
    title: qsTr("Two-factor authentication")
    text: qsTr("Enter the code your authenticator app shows for this account.")
    submitText: qsTr("Confirm")
    canSubmit: entry.text.trim() !== ""
    firstField: entry.field

    onSubmitted: RegistrationService.submitTwoFACode(entry.text.trim())

    function clear() { entry.text = "" }

    EntryField {
        id: entry
        objectName: "twoFactorEntry"
        Layout.fillWidth: true
        label: qsTr("Authentication code")
        placeholderText: qsTr("6 digits")
        field.objectName: "twoFactorField"
        field.focus: true
        field.maximumLength: 16
        field.inputMethodHints: Qt.ImhDigitsOnly
    }
}
