import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0

// What a received message downloads by itself: pictures, and files up to a
// size; the next received file follows each change.
SettingsPage {
    id: page
    title: qsTr("Automatic downloads")

    SwitchDelegate {
        objectName: "autoDownloadImages"
        width: parent.width
        text: qsTr("Download pictures")
        checked: ApplicationSettings.autoDownloadImages
        onToggled: ApplicationSettings.autoDownloadImages = checked
    }
    SwitchDelegate {
        objectName: "autoDownloadFiles"
        width: parent.width
        text: qsTr("Download files")
        checked: ApplicationSettings.autoDownloadFiles
        onToggled: ApplicationSettings.autoDownloadFiles = checked
    }
    SettingsSection { text: qsTr("Files up to %1 MB").arg(limit.value) }
    Slider {
        id: limit
        objectName: "autoDownloadFilesMb"
        x: Style.spacingLarge
        width: parent.width - 2 * Style.spacingLarge
        enabled: ApplicationSettings.autoDownloadFiles
        from: 1
        to: 100
        stepSize: 1
        snapMode: Slider.SnapAlways
        value: ApplicationSettings.autoDownloadFilesMb
        Accessible.name: qsTr("Largest file downloaded by itself, in megabytes")
        onMoved: ApplicationSettings.autoDownloadFilesMb = Math.round(value)
    }
}
