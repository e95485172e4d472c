import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0
import "../MainWindow"
import "../MainWindow/SecurityOptions"

// Who the user is, the account password and the two-factor authentication.
SettingsPage {
    id: page
    title: qsTr("Profile")

    Component.onCompleted: ProfilePresenter.updateTwoFAEnabled()

    Row {
        x: Style.spacingLarge
        width: parent.width - 2 * Style.spacingLarge
        spacing: Style.spacingLarge
        ListAvatar {
            id: profileAvatar
            size: Style.avatarSizeLarge
            name: ProfilePresenter.displayName
            source: ProfilePresenter.avatarUrl
        }
        // A long name or login ends in an ellipsis inside the page.
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, parent.width - profileAvatar.width - parent.spacing)
            spacing: Style.spacingSmall
            Text {
                objectName: "profileName"
                width: parent.width
                text: ProfilePresenter.displayName
                textFormat: Text.PlainText
                font: Style.titleFont
                color: Style.textPrimary
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            Text {
                objectName: "profileLogin"
                width: parent.width
                text: ProfilePresenter.credential
                textFormat: Text.PlainText
                font: Style.bodyFont
                color: Style.textSecondary
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            Text {
                objectName: "profileConnection"
                text: ProfilePresenter.connectionStatus === ProfilePresenter.Online ? qsTr("Online") : qsTr("Offline")
                font: Style.captionFont
                color: ProfilePresenter.connectionStatus === ProfilePresenter.Online ? Style.successText : Style.textSecondary
            }
        }
    }

    SettingsSection { text: qsTr("Security of the account") }
    ItemDelegate {
        objectName: "changeAccountPassword"
        width: parent.width
        text: qsTr("Change the account password")
        onClicked: accountPasswordDialog.open()
    }
    SwitchDelegate {
        id: twoFactor
        objectName: "twoFactorSwitch"
        width: parent.width
        text: qsTr("Two-factor authentication")
        checked: ProfilePresenter.twoFAEnabled
        // The switch only asks: the dialog changes it once the server agreed.
        onToggled: {
            checked = Qt.binding(function () { return ProfilePresenter.twoFAEnabled })
            twoFactorDialog.openFor(!ProfilePresenter.twoFAEnabled)
        }
    }
    Text {
        x: Style.spacingLarge
        width: parent.width - 2 * Style.spacingLarge
        text: qsTr("A code from an authenticator app is asked for at every sign-in.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Style.captionFont
        color: Style.textSecondary
    }

    ItemDelegate {
        objectName: "securityOptions"
        width: parent.width
        text: qsTr("All security options")
        onClicked: securityOptionsDialog.open()
    }

    AccountPasswordDialog { id: accountPasswordDialog; toasts: page.toasts }
    SecurityOptionsDialog {
        id: securityOptionsDialog
        toasts: page.toasts
        onDevicesRequested: page.pageRequested("devices")
    }
    TwoFactorDialog { id: twoFactorDialog; toasts: page.toasts }
}
