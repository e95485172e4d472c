import QtQuick 2.15
import Qt.labs.platform 1.1 as Platform

// The system's dialog for choosing files to open or a file to save; it opens
// where the last chooser was left.
Platform.FileDialog {
    title: fileMode === Platform.FileDialog.SaveFile ? qsTr("Save file") : qsTr("Choose a file")
    nameFilters: [qsTr("All files (*)")]
    folder: ChooserFolder.folder
    onAccepted: {
        ChooserFolder.remember(folder)
        ChooserFolder.giveBack(parentWindow)
    }
    onRejected: ChooserFolder.giveBack(parentWindow)
}
