import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.project 1.0
import com.desktop.controls 1.0
import com.desktop.target 1.0

// The encrypted storage cannot be opened and has to be created anew: the
// old one is deleted and the core starts again without it.
TopLevelPage {
    id: view
    objectName: "recreateContainerView"
    title: qsTr("Your data needs to be set up again")
    text: qsTr("The encrypted storage of this computer cannot be used any more. Its messages are lost on this computer; sign in again to get your account back.")
    image: Theme.icon("delete_20", "accent")
    imageSize: Qt.size(64, 64)

    property bool started: false

    function recreate() {
        if (started)
            return
        started = true
        presenter.deleteContainer()
    }

    Keys.onReturnPressed: recreate()
    Keys.onEnterPressed: recreate()

    ContainerPresenter { id: presenter }

    BusyButton {
        objectName: "recreateContainerAccept"
        focus: true
        label: qsTr("Set up again")
        working: view.started
        enabled: !view.started
        onClicked: view.recreate()
    }
}
