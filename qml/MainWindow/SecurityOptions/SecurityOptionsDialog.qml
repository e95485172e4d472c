import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.models 1.0
import "../../Settings"

// Everything that guards the account in one place: its password, the
// two-factor authentication, the password of the data on this computer and
// the other devices signed in; each with its state and the step that
// changes it.
Dialog {
    id: dialog
    objectName: "securityOptionsDialog"
    title: qsTr("Security of the account")
    parent: Overlay.overlay
    width: parent ? Math.min(560, parent.width - 2 * Style.adaptiveMargin) : 560
    property var toasts: null
    // Asks the settings to show the list of devices.
    signal devicesRequested()

    onAboutToShow: {
        ProfilePresenter.updateTwoFAEnabled()
        // Reading this device's name asks for the list of the account's
        // devices, which fills the model.
        void thisDevice.name
    }

    ContainerPresenter { id: container; objectName: "securityContainerPresenter" }
    DevicePresenter { id: thisDevice }
    DeviceListModel { id: devices }

    contentItem: Flickable {
        id: optionsView
        implicitHeight: Math.min(options.implicitHeight, 520)
        contentHeight: options.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        FocusInView { flickable: optionsView }
        Column {
            id: options
            width: parent.width
            spacing: Style.spacing
            SecurityLevel {
                objectName: "securityLevel"
                active: (ProfilePresenter.twoFAEnabled ? 1 : 0) + (container.hasPassword ? 1 : 0)
                total: 2
            }
            SecurityOptionRow {
                objectName: "securityAccountPassword"
                iconName: "user_20"
                title: qsTr("Account password")
                status: qsTr("Asked for when you sign in")
                protects: true
                actionText: qsTr("Change")
                actionName: "securityChangeAccountPassword"
                onActivated: accountPasswordDialog.open()
            }
            SecurityOptionRow {
                objectName: "securityTwoFactor"
                iconName: "lock_20"
                title: qsTr("Two-factor authentication")
                status: ProfilePresenter.twoFAEnabled ? qsTr("On") : qsTr("Off")
                protects: ProfilePresenter.twoFAEnabled
                description: qsTr("A code from an authenticator app is asked for at every sign-in.")
                actionText: ProfilePresenter.twoFAEnabled ? qsTr("Turn off") : qsTr("Turn on")
                actionName: "securityTwoFactorAction"
                onActivated: twoFactorDialog.openFor(!ProfilePresenter.twoFAEnabled)
            }
            SecurityOptionRow {
                objectName: "securityContainerPassword"
                iconName: "save_20"
                title: qsTr("Password of the data on this computer")
                status: container.hasPassword ? qsTr("Set") : qsTr("Not set")
                protects: container.hasPassword
                description: container.hasPassword ? qsTr("Asked for at every start.")
                                                   : qsTr("The data opens without a password.")
                actionText: container.hasPassword ? qsTr("Change") : qsTr("Set", "button")
                actionName: "securityContainerPasswordAction"
                actionEnabled: container.ready && !container.busy
                onActivated: containerPasswordDialog.openFor(container.hasPassword ? containerPasswordDialog.change
                                                                                   : containerPasswordDialog.set)
            }
            SecurityOptionRow {
                objectName: "securityDevices"
                iconName: "chats_20"
                title: qsTr("Other devices")
                status: devices.count > 0 ? qsTr("%n other device(s) signed in", "", devices.count)
                                         : qsTr("No other device is signed in")
                protects: devices.count === 0
                description: qsTr("Sign out a device you do not know.")
                actionText: qsTr("Show")
                actionName: "securityShowDevices"
                onActivated: {
                    dialog.close()
                    dialog.devicesRequested()
                }
            }
        }
    }
    footer: DialogFooter {
        Button { objectName: "securityOptionsClose"; text: qsTr("Close"); onClicked: dialog.close() }
    }

    // Named apart from the profile's and the data page's own.
    AccountPasswordDialog { id: accountPasswordDialog; objectName: "securityAccountPasswordDialog"; toasts: dialog.toasts }
    TwoFactorDialog { id: twoFactorDialog; objectName: "securityTwoFactorDialog"; toasts: dialog.toasts }
    ContainerPasswordDialog {
        id: containerPasswordDialog
        objectName: "securityContainerPasswordDialog"
        presenter: container
        toasts: dialog.toasts
    }
}
