import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.target 1.0

// The encrypted storage cannot be opened and has to be created anew.
TopLevelPage {
    id: view
    objectName: "recreateContainerView"
    title: qsTr("Your data needs to be set up again")
    text: qsTr("The encrypted storage of this computer cannot be used any more. It will be created anew when you sign in.")
    image: Theme.icon("delete_20", "accent")
    imageSize: Qt.size(64, 64)
}
