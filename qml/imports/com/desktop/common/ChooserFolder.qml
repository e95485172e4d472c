pragma Singleton
import QtQml 2.15
import Qt.labs.platform 1.1 as Platform
import com.desktop.project 1.0

// Where the file and folder choosers open, and what they leave when closed.
// They open in the folder last chosen in any of them during this run, else
// the documents folder where there is one, else the home folder. Left alone,
// the system's dialog would open in the directory the program was started
// from.
QtObject {
    property url lastUsed: ""
    readonly property url fallback: {
        const documents = Platform.StandardPaths.locate(Platform.StandardPaths.DocumentsLocation, ".",
                                                        Platform.StandardPaths.LocateDirectory)
        return Platform.StandardPaths.writableLocation(String(documents) !== "" ? Platform.StandardPaths.DocumentsLocation
                                                                                : Platform.StandardPaths.HomeLocation)
    }
    readonly property url folder: String(lastUsed) !== "" ? lastUsed : fallback

    function remember(chosen) {
        if (String(chosen) !== "")
            lastUsed = chosen
    }

    // The folder that holds the file of that URL ("" for none). A path
    // typed into the dialog's name field leaves the dialog's own folder
    // where it opened: the file tells where it was chosen.
    function folderOf(fileUrl) {
        const path = String(fileUrl)
        const cut = path.lastIndexOf("/")
        if (cut < 0 || cut === path.length - 1)
            return ""
        const parent = path.substring(0, cut)
        // A file at the root: its folder is the root itself.
        return parent.endsWith("/") ? parent + "/" : parent
    }

    // The URL of a file of that name in the folder, as a save dialog offers
    // it: the name encoded, so that "#" or "?" in it cuts nothing off.
    function fileIn(name) {
        const base = String(folder)
        return (base.endsWith("/") ? base : base + "/") + encodeURIComponent(name)
    }

    // A closed chooser hands the keyboard back to the window it came from:
    // left to the system, that window may stay inactive, and its first click
    // then only activates it. Nor may the system's dialog leave its list of
    // names behind, which would take that click.
    function giveBack(window) {
        AppUtils.closeListsOfClosedChoosers()
        if (window)
            window.requestActivate()
    }
}
