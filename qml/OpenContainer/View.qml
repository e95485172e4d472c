import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.desktop.project 1.0
import com.desktop.controls 1.0
import com.desktop.target 1.0
import ".."

// Opening the encrypted storage of this computer with its password. A
// refused password stays in the field, selected, to be typed over.
Page {
    id: view
    objectName: "openContainerView"
    title: qsTr("Unlock your data")
    background: Rectangle { color: Style.windowBackground }
    Accessible.role: Accessible.Pane
    Accessible.name: title

    property bool waiting: false

    function submit() {
        if (password.text === "" || waiting)
            return
        waiting = true
        model.openContainer(password.text)
    }

    OpenContainerModel {
        id: model
        onErrorMessageChanged: {
            if (errorMessage === "")
                return
            view.waiting = false
            password.forceActiveFocus()
            password.selectAll()
        }
    }

    Keys.onReturnPressed: submit()
    Keys.onEnterPressed: submit()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(Style.dialogWidth, view.width - 2 * Style.adaptiveMargin)
        spacing: Style.spacingLarge

        Image {
            Layout.alignment: Qt.AlignHCenter
            source: Theme.icon("lock_20", "accent")
            sourceSize: Qt.size(64, 64)
            Accessible.ignored: true
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: Style.spacing
            horizontalAlignment: Text.AlignHCenter
            text: view.title
            font: Style.headlineFont
            color: Style.textTitle
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Your messages on this computer are kept in encrypted storage. Enter its password to open it.")
            font: Style.bodyFont
            color: Style.textSecondary
            wrapMode: Text.Wrap
            lineHeight: 1.2
        }
        PasswordField {
            id: password
            objectName: "openContainerPassword"
            Layout.fillWidth: true
            Layout.topMargin: Style.spacing
            focus: true
            enabled: !view.waiting
            error: model.errorMessage !== ""
            placeholderText: qsTr("Storage password")
            // The refusal was of the password before this one.
            onTextEdited: model.clearErrorMessage()
        }
        FormMessage {
            Layout.fillWidth: true
            textObjectName: "openContainerError"
            text: model.errorMessage
        }
        BusyButton {
            objectName: "openContainerSubmit"
            Layout.fillWidth: true
            Layout.topMargin: Style.spacing
            enabled: password.text !== "" && !view.waiting
            label: qsTr("Unlock")
            working: view.waiting
            onClicked: view.submit()
        }
    }
}
