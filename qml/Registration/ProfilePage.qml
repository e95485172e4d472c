import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.desktop.project 1.0
import com.desktop.controls 1.0
import com.desktop.common 1.0

// The new account's profile: the name others see.
RegistrationPage {
    id: page
    objectName: "profile"
    title: qsTr("Set up your profile")
    text: qsTr("Your name is shown to the people you talk to.")
    submitText: qsTr("Done")
    canGoBack: false
    canSubmit: validator.result === InputValidator.Ok
    firstField: entry.field
    readonly property string displayName: entry.text.trim()

    onSubmitted: RegistrationService.submitProfile(displayName, "")

    InputValidator {
        id: validator
        format: InputValidator.DisplayName
        inputText: page.displayName
    }
    Avatar {
        Layout.alignment: Qt.AlignHCenter
        size: Style.avatarSizeLarge
        name: page.displayName
    }
    EntryField {
        id: entry
        objectName: "profileEntry"
        Layout.fillWidth: true
        label: qsTr("Your name")
        placeholderText: qsTr("Name")
        field.objectName: "profileNameField"
        field.focus: true
        errorText: page.displayName !== "" && validator.result === InputValidator.TooLong
                   ? qsTr("This name is too long") : ""
    }
}
