import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The popups for new messages (whether, where, how many, with sound, author
// and preview) and the tray; the next popup follows each change.
SettingsPage {
    id: page
    title: qsTr("Notifications")

    SettingsSection { text: qsTr("Popups") }
    SwitchDelegate {
        objectName: "showNotifications"
        width: parent.width
        text: qsTr("Show notifications")
        checked: ApplicationSettings.showNotifications
        onToggled: ApplicationSettings.showNotifications = checked
    }
    // Without popups a new message still sounds: the switch holds either way.
    SwitchDelegate {
        objectName: "playNotificationSound"
        width: parent.width
        text: qsTr("Play a sound")
        checked: ApplicationSettings.playNotificationSound
        onToggled: ApplicationSettings.playNotificationSound = checked
    }
    SwitchDelegate {
        objectName: "showAuthorInNotification"
        width: parent.width
        enabled: ApplicationSettings.showNotifications
        text: qsTr("Show the sender")
        checked: ApplicationSettings.showAuthorInNotification
        onToggled: ApplicationSettings.showAuthorInNotification = checked
    }
    SwitchDelegate {
        objectName: "showPreviewInNotification"
        width: parent.width
        enabled: ApplicationSettings.showNotifications
        text: qsTr("Show the message text")
        checked: ApplicationSettings.showPreviewInNotification
        onToggled: ApplicationSettings.showPreviewInNotification = checked
    }

    SettingsSection { text: qsTr("Place on the screen") }
    ButtonGroup { id: corners }
    Grid {
        columns: 2
        width: parent.width
        enabled: ApplicationSettings.showNotifications
        Repeater {
            // In the order of the placement values.
            model: [qsTr("Top left"), qsTr("Top right"), qsTr("Bottom left"), qsTr("Bottom right")]
            RadioDelegate {
                objectName: "placement:" + index
                width: parent.width / 2
                text: modelData
                ButtonGroup.group: corners
                checked: ApplicationSettings.notificationPlacement === index
                onClicked: ApplicationSettings.notificationPlacement = index
            }
        }
    }

    SettingsSection { text: qsTr("At most on the screen at once") }
    ComboBox {
        id: countBox
        objectName: "notificationCount"
        x: Style.spacingLarge
        enabled: ApplicationSettings.showNotifications
        model: [1, 2, 3, 4, 5]
        currentIndex: Math.max(0, model.indexOf(ApplicationSettings.notificationCount))
        Accessible.name: qsTr("Notifications at once")
        onActivated: function (index) { ApplicationSettings.notificationCount = model[index] }
    }

    SettingsSection { text: qsTr("Tray") }
    SwitchDelegate {
        objectName: "stayInTray"
        width: parent.width
        text: qsTr("Keep running in the tray when the window is closed")
        checked: ApplicationSettings.stayInTray
        onToggled: ApplicationSettings.stayInTray = checked
    }
    SwitchDelegate {
        objectName: "showNotificationInTray"
        width: parent.width
        text: qsTr("Show unread messages on the tray icon")
        checked: ApplicationSettings.showNotificationInTray
        onToggled: ApplicationSettings.showNotificationInTray = checked
    }
}
