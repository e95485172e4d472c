import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.desktop.project 1.0
import com.desktop.controls 1.0
import com.desktop.common 1.0

// The confirmation code sent to the phone number or the e-mail address, and
// a new one once the wait is over.
RegistrationPage {
    id: page
    objectName: "code"
    property bool byPhone: false
    property string destination: ""
    title: qsTr("Enter the code")
    text: byPhone ? qsTr("We sent a code by SMS to %1.").arg(destination)
                  : qsTr("We sent a code to %1.").arg(destination)
    submitText: qsTr("Confirm")
    canSubmit: entry.text.trim() !== ""
    firstField: entry.field
    readonly property int timeout: typeof RegistrationService.newCodeTimeout === "number" ? RegistrationService.newCodeTimeout : -1

    onSubmitted: {
        if (byPhone)
            RegistrationService.submitPhoneCode(entry.text.trim())
        else
            RegistrationService.submitEmailCode(entry.text.trim())
    }

    function clear() { entry.text = "" }

    EntryField {
        id: entry
        objectName: "codeEntry"
        Layout.fillWidth: true
        label: qsTr("Confirmation code")
        placeholderText: qsTr("Code")
        field.objectName: "codeField"
        field.focus: true
        field.inputMethodHints: Qt.ImhDigitsOnly
    }

    actions: Button {
        objectName: "codeNewCode"
        Layout.fillWidth: true
        flat: true
        enabled: RegistrationService.canRequestNewCode === true && !page.working
        text: RegistrationService.canRequestNewCode === true || page.timeout < 0
              ? qsTr("Send a new code")
              : qsTr("New code in %1 s").arg(page.timeout)
        onClicked: {
            page.errorText = ""
            if (page.byPhone)
                RegistrationService.requestNewPhoneCode()
            else
                RegistrationService.requestNewEmailCode()
        }
    }
}
