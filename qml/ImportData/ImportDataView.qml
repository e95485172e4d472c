import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.target 1.0
import ".."

// Importing the account's data from another device.
TopLevelPage {
    id: view
    objectName: "importDataView"
    title: qsTr("Importing your data")
    text: qsTr("Your chats and contacts are being brought over from your other device. Keep both devices online.")
    image: Theme.icon("download_20", "accent")
    imageSize: Qt.size(64, 64)
    BusyIndicator {
        running: view.visible
        Accessible.name: qsTr("Importing")
    }
}
