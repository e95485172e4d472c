import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0
import com.desktop.models 1.0

// This device and the account's other ones; another one can be signed out
// after a confirmation.
SettingsPage {
    id: page
    title: qsTr("Devices")

    // Reading this device asks the service for the whole list, which fills
    // the model below.
    DevicePresenter {
        id: thisDevice
        objectName: "thisDevice"
        onDeviceRemovedError: function (text) { if (page.toasts) page.toasts.show(text, true) }
        onDeviceRemoved: if (page.toasts) page.toasts.show(qsTr("The device is signed out."))
    }
    DeviceListModel { id: devices; objectName: "deviceList" }

    SettingsSection { text: qsTr("This device") }
    DeviceRow {
        objectName: "thisDeviceRow"
        name: thisDevice.name
        os: thisDevice.os
        ip: thisDevice.ip
        registered: thisDevice.registered
    }

    SettingsSection { text: qsTr("Other devices") }
    Repeater {
        model: devices
        DeviceRow {
            id: other
            // Device names hold spaces: rows are named by their place.
            objectName: "deviceRow:" + index
            name: model.name || ""
            os: model.os || 0
            ip: model.ip || ""
            registered: model.registered
            readonly property var deviceId: model.id
            Button {
                objectName: "removeDevice:" + index
                flat: true
                destructive: true
                text: qsTr("Sign out")
                Accessible.name: qsTr("Sign out %1").arg(other.name)
                onClicked: {
                    removeConfirmation.deviceId = other.deviceId
                    removeConfirmation.deviceName = other.name
                    removeConfirmation.open()
                }
            }
        }
    }
    Text {
        objectName: "noOtherDevices"
        x: Style.spacingLarge
        visible: devices.count === 0
        text: qsTr("You are signed in on no other device.")
        textFormat: Text.PlainText
        font: Style.bodyFont
        color: Style.textSecondary
    }

    ConfirmationDialog {
        id: removeConfirmation
        objectName: "removeDeviceConfirmation"
        property var deviceId: 0
        property string deviceName: ""
        title: qsTr("Sign out the device?")
        text: qsTr("%1 is signed out and has to sign in again.").arg(deviceName)
        confirmText: qsTr("Sign out")
        destructive: true
        onAccepted: thisDevice.removeDevice(deviceId)
    }
}
