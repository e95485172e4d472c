import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.target 1.0
import ".."

// Opening the encrypted storage of this computer.
TopLevelPage {
    id: view
    objectName: "openContainerView"
    title: qsTr("Unlock your data")
    text: qsTr("Your messages on this computer are kept in encrypted storage. Enter its password to open it.")
    image: Theme.icon("lock_20", "accent")
    imageSize: Qt.size(64, 64)
}
