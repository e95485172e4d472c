import QtQuick 2.15
import Qt.labs.platform 1.1 as Platform

// The system's dialog for choosing files to open or a file to save; it opens
// where the last chooser was left.
Platform.FileDialog {
    title: fileMode === Platform.FileDialog.SaveFile ? qsTr("Save file") : qsTr("Choose a file")
    nameFilters: [qsTr("All files (*)")]
    folder: ChooserFolder.folder
    // Offers the name in the folder the choosers were left in. The name alone
    // would be a file at the root, and the dialog would open there once its
    // folder binding has gone.
    function saveAs(name) {
        folder = ChooserFolder.folder
        open()
        // Before it shows, the system's dialog drops the name.
        currentFile = ChooserFolder.fileIn(name)
    }
    // Where the file was taken, or saved: the folder shown, unless the
    // file's path was typed in whole.
    function chosenFolder() {
        const parent = ChooserFolder.folderOf(file)
        return parent !== "" ? parent : String(folder)
    }
    onAccepted: {
        ChooserFolder.remember(chosenFolder())
        ChooserFolder.giveBack(parentWindow)
    }
    onRejected: ChooserFolder.giveBack(parentWindow)
}
