import QtQuick 2.15
import Qt.labs.platform 1.1 as Platform

// The system's dialog for choosing a folder; it opens where the last chooser
// was left.
Platform.FolderDialog {
    title: qsTr("Choose a folder")
    currentFolder: ChooserFolder.folder
    onAccepted: {
        ChooserFolder.remember(folder)
        ChooserFolder.giveBack(parentWindow)
    }
    onRejected: ChooserFolder.giveBack(parentWindow)
}
