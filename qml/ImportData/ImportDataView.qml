import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.project 1.0
import com.desktop.controls 1.0
import com.desktop.target 1.0
import ".."

// Importing the account's data from another device: the phase under way and
// its progress, then on to the main window. With nothing to import the view
// moves on at once.
TopLevelPage {
    id: view
    objectName: "importDataView"
    image: Theme.icon("download_20", "accent")
    imageSize: Qt.size(64, 64)

    readonly property int importState: presenter.state
    readonly property bool finished: importState === ImportAccountDataPresenter.ImportFinished
    readonly property bool failed: importState === ImportAccountDataPresenter.ErrorState

    title: finished ? qsTr("Your data is here")
         : failed ? qsTr("The import has stopped")
         : qsTr("Importing your data")
    text: {
        switch (importState) {
        case ImportAccountDataPresenter.ConnectingToServer:
            return qsTr("Connecting to your other device…")
        case ImportAccountDataPresenter.ImportingContacts:
            return qsTr("Importing your contacts: %1%").arg(presenter.currentProgress)
        case ImportAccountDataPresenter.ImportingMessages:
            return qsTr("Importing your messages: %1%").arg(presenter.currentProgress)
        case ImportAccountDataPresenter.ImportFinished:
            return qsTr("Your chats and contacts have been brought over from your other device.")
        case ImportAccountDataPresenter.ErrorState:
            return qsTr("The data could not be brought over. Keep both devices online and try again, or go on without it.")
        }
        return qsTr("Your chats and contacts are being brought over from your other device. Keep both devices online.")
    }

    function showMainWindow() { globalNavigation.setDestination(Navigation.MainWindow) }

    ImportAccountDataPresenter { id: presenter }

    // Leaving the screen from its own creation would unload it mid-way.
    Timer {
        id: nothingToImport
        interval: 10
        onTriggered: view.showMainWindow()
    }

    Component.onCompleted: {
        if (presenter.canImport())
            presenter.start()
        else
            nothingToImport.start()
    }

    Keys.onReturnPressed: if (finished) showMainWindow()
    Keys.onEnterPressed: if (finished) showMainWindow()

    Column {
        spacing: Style.spacingLarge
        ProgressBar {
            objectName: "importDataProgress"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Style.dialogWidth * 0.75
            visible: !view.finished && !view.failed
            from: 0
            to: 100
            value: presenter.currentProgress
            indeterminate: view.importState !== ImportAccountDataPresenter.ImportingContacts
                           && view.importState !== ImportAccountDataPresenter.ImportingMessages
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Style.spacing
            Button {
                objectName: "importDataSkip"
                visible: view.failed
                flat: true
                text: qsTr("Go on without it")
                onClicked: {
                    presenter.abort()
                    view.showMainWindow()
                }
            }
            Button {
                objectName: "importDataRetry"
                visible: view.failed
                highlighted: true
                text: qsTr("Try again")
                onClicked: presenter.retry()
            }
            Button {
                objectName: "importDataContinue"
                visible: view.finished
                highlighted: true
                focus: true
                text: qsTr("Continue")
                onClicked: view.showMainWindow()
            }
        }
    }
}
