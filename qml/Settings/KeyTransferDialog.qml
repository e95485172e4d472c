import QtQuick 2.15
import QtQuick.Controls 2.15
import Qt.labs.platform 1.1 as Platform
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0

// The account keys to or from a file, protected by a password of its own.
Dialog {
    id: dialog
    objectName: "keyTransferDialog"
    parent: Overlay.overlay
    property bool exporting: true
    property var presenter: null
    property var toasts: null
    property string error: ""
    property bool busy: false
    readonly property bool acceptable: presenter !== null && !busy && path.text.trim() !== "" && password.text !== ""
        && (!exporting || password.text === repeat.text)
    title: exporting ? qsTr("Export the keys") : qsTr("Import keys")

    function openFor(exportKeys) {
        exporting = exportKeys
        open()
    }
    // A typed path as a file URL: each part escaped, so that "#" or "?" in a
    // name stays part of the name.
    function fileUrl() {
        const text = path.text.trim()
        if (text.indexOf("file:") === 0)
            return text
        return "file://" + text.split("/").map(encodeURIComponent).join("/")
    }
    function submit() {
        if (!acceptable)
            return
        error = ""
        busy = true
        if (exporting)
            presenter.exportKeys(fileUrl(), password.text)
        else
            presenter.importKeys(fileUrl(), password.text)
    }
    function done(text) {
        if (!visible)
            return
        busy = false
        close()
        if (toasts)
            toasts.show(text)
    }
    // A file URL as the path a person reads and types.
    function localPath(url) {
        return decodeURIComponent(String(url).replace(/^file:\/\//, ""))
    }
    onAboutToShow: {
        // The documents folder where there is one: a home without it would
        // leave the offered file unwritable.
        const documents = Platform.StandardPaths.locate(Platform.StandardPaths.DocumentsLocation, ".",
                                                        Platform.StandardPaths.LocateDirectory)
        const folder = localPath(Platform.StandardPaths.writableLocation(String(documents) !== ""
                                                                           ? Platform.StandardPaths.DocumentsLocation
                                                                           : Platform.StandardPaths.HomeLocation))
        path.text = exporting ? folder + "/" + AppUtils.composeExportKeysFileName() : ""
        password.text = ""
        repeat.text = ""
        error = ""
        busy = false
    }
    onOpened: (exporting ? password : path).forceActiveFocus(Qt.TabFocusReason)

    Connections {
        target: dialog.presenter
        function onKeysExportSuccess() { dialog.done(qsTr("The keys are exported.")) }
        function onKeysExportError() { if (dialog.visible) { dialog.busy = false; dialog.error = qsTr("The keys could not be written.") } }
        function onKeysImportSuccess() { dialog.done(qsTr("The keys are imported.")) }
        function onKeysImportError(text) { if (dialog.visible) { dialog.busy = false; dialog.error = text } }
    }

    FileChooserDialog {
        id: chooser
        fileMode: dialog.exporting ? Platform.FileDialog.SaveFile : Platform.FileDialog.OpenFile
        onAccepted: path.text = dialog.localPath(file)
    }

    contentItem: Column {
        spacing: Style.spacing
        Row {
            width: parent.width
            spacing: Style.spacing
            TextField {
                id: path
                objectName: "keyFilePath"
                width: parent.width - choose.width - parent.spacing
                placeholderText: qsTr("File")
                Accessible.name: placeholderText
                // A refusal concerns the file and password it was given.
                onTextChanged: dialog.error = ""
            }
            Button {
                id: choose
                objectName: "keyFileChoose"
                text: qsTr("Choose…")
                onClicked: chooser.open()
            }
        }
        PasswordField {
            id: password
            objectName: "keyFilePassword"
            width: parent.width
            placeholderText: qsTr("Password of the file")
            Accessible.name: placeholderText
            onTextEdited: dialog.error = ""
            onAccepted: if (!dialog.exporting) dialog.submit()
            KeyNavigation.tab: dialog.exporting ? repeat : null
        }
        PasswordField {
            id: repeat
            objectName: "keyFileRepeatPassword"
            visible: dialog.exporting
            width: parent.width
            placeholderText: qsTr("Repeat the password")
            Accessible.name: placeholderText
            KeyNavigation.backtab: password.revealButton
            onAccepted: dialog.submit()
        }
        ErrorLine {
            labelName: "keyTransferError"
            text: dialog.exporting && repeat.text !== "" && password.text !== repeat.text ? qsTr("The passwords differ.") : dialog.error
        }
    }
    footer: DialogFooter {
        Button { objectName: "keyTransferCancel"; text: qsTr("Cancel"); flat: true; onClicked: dialog.close() }
        Button {
            objectName: "keyTransferConfirm"
            text: dialog.exporting ? qsTr("Export") : qsTr("Import")
            highlighted: true
            enabled: dialog.acceptable
            onClicked: dialog.submit()
        }
    }
}
