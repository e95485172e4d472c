import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0

// The encrypted store on this computer: its size, its password, the export
// and import of the account keys, and signing out (which deletes it).
SettingsPage {
    id: page
    title: qsTr("Data on this computer")

    ContainerPresenter { id: presenter; objectName: "containerPresenter" }
    // Read when the page opens: the store grows while the user chats.
    property var containerSize: 0
    Component.onCompleted: containerSize = AppUtils.getContainerSize()
    onVisibleChanged: if (visible) containerSize = AppUtils.getContainerSize()

    SettingsValueRow {
        objectName: "containerSize"
        label: qsTr("Size")
        value: FormatUtils.formatFileSize(Number(page.containerSize) || 0)
    }

    SettingsSection { text: qsTr("Password of the data") }
    Text {
        x: Style.spacingLarge
        width: parent.width - 2 * Style.spacingLarge
        text: presenter.hasPassword ? qsTr("The data is protected by your password; it is asked for at every start.")
                                    : qsTr("No password is set: the data opens without one.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Style.captionFont
        color: Style.textSecondary
    }
    ItemDelegate {
        objectName: presenter.hasPassword ? "changeContainerPassword" : "setContainerPassword"
        width: parent.width
        enabled: presenter.ready && !presenter.busy
        text: presenter.hasPassword ? qsTr("Change the password") : qsTr("Set a password")
        onClicked: passwordDialog.openFor(presenter.hasPassword ? passwordDialog.change : passwordDialog.set)
    }
    ItemDelegate {
        objectName: "removeContainerPassword"
        width: parent.width
        visible: presenter.hasPassword
        enabled: presenter.ready && !presenter.busy
        text: qsTr("Remove the password")
        onClicked: passwordDialog.openFor(passwordDialog.remove)
    }

    SettingsSection { text: qsTr("Account keys") }
    ItemDelegate {
        objectName: "exportKeys"
        width: parent.width
        text: qsTr("Export the keys to a file")
        onClicked: keysDialog.openFor(true)
    }
    ItemDelegate {
        objectName: "importKeys"
        width: parent.width
        text: qsTr("Import keys from a file")
        onClicked: keysDialog.openFor(false)
    }

    SettingsSection { text: qsTr("Session") }
    ItemDelegate {
        objectName: "logout"
        width: parent.width
        text: qsTr("Sign out and delete the data on this computer")
        onClicked: logoutConfirmation.open()
    }

    ContainerPasswordDialog { id: passwordDialog; presenter: presenter; toasts: page.toasts }
    KeyTransferDialog { id: keysDialog; presenter: presenter; toasts: page.toasts }
    ConfirmationDialog {
        id: logoutConfirmation
        objectName: "logoutConfirmation"
        title: qsTr("Sign out?")
        text: qsTr("The messages and files on this computer are deleted. Export the keys first to read your secret chats elsewhere.")
        confirmText: qsTr("Sign out")
        destructive: true
        onAccepted: presenter.deleteContainer()
    }
}
