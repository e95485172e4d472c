import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.project 1.0
import com.desktop.controls 1.0
import com.desktop.target 1.0

// The account's session on this device was ended elsewhere: its data here is
// gone, and the acknowledgement starts afresh.
TopLevelPage {
    id: view
    objectName: "sessionDestroyedView"
    title: qsTr("This session has ended")
    text: qsTr("This device was signed out from another of your devices and its data here was deleted. Sign in again to go on.")
    image: Theme.icon("logout_20", "accent")
    imageSize: Qt.size(64, 64)

    property bool accepted: false

    function accept() {
        if (accepted)
            return
        accepted = true
        // The profile presenter starts the core again, which then finds no
        // container and shows the onboarding.
        ProfilePresenter.acceptAccountDestruction()
    }

    Keys.onReturnPressed: accept()
    Keys.onEnterPressed: accept()

    BusyButton {
        objectName: "sessionDestroyedAccept"
        focus: true
        label: qsTr("Sign in again")
        working: view.accepted
        enabled: !view.accepted
        onClicked: view.accept()
    }
}
