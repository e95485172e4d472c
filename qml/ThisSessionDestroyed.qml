import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.target 1.0

// The account's session on this device was ended elsewhere.
TopLevelPage {
    id: view
    objectName: "sessionDestroyedView"
    title: qsTr("This session has ended")
    text: qsTr("This device was signed out from another of your devices. Sign in again to go on.")
    image: Theme.icon("logout_20", "accent")
    imageSize: Qt.size(64, 64)
}
