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
    // TODO: always true once ProfilePresenter is registered with QML.
    readonly property bool canAcknowledge: typeof ProfilePresenter !== "undefined"
                                           && typeof ProfilePresenter.acceptAccountDestruction === "function"

    function accept() {
        if (accepted)
            return
        accepted = true
        // The profile presenter starts the core again, which then finds no
        // container and shows the onboarding.
        if (canAcknowledge)
            ProfilePresenter.acceptAccountDestruction()
        else
            console.warn("ThisSessionDestroyed: no profile presenter to restart the core")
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
