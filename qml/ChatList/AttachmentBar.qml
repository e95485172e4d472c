import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0
import Qt.labs.platform 1.1 as Platform
import "../MainWindow" as MainWindow

// What the share helper examined (chosen, pasted or dropped files, or a
// pasted picture) above the editor: each file with its size and what keeps
// it back, the limits, and Send. Sent files are copied into the chat's
// container directory first and go out as file or image messages.
Item {
    id: bar
    objectName: "attachmentBar"
    property var presenter: null
    property var replyId: 0
    signal finished()
    // The files shown went off (as a reply, when there was one).
    signal submitted()
    // Files were taken in the chooser and are shown.
    signal chosen()
    // Send or Cancel was pressed: the bar's buttons held the keys.
    signal dismissed()
    // This editor asked the share helper.
    property bool shown: false
    // The imports under way.
    property var imports: []
    readonly property int status: ShareHelper.status
    readonly property var fileKeys: Object.keys(ShareHelper.fileToStatus)
    readonly property bool hasImage: ShareHelper.imageData.fileName !== undefined
    visible: shown || imports.length > 0
    implicitHeight: visible ? content.implicitHeight + Style.spacing : 0
    height: implicitHeight

    // What is shown can go: Send, or Enter in an empty editor.
    readonly property bool canSend: shown && status === ShareHelper.Acceptable
    function send() {
        if (canSend)
            ShareHelper.accept()
    }

    function open() { shown = true }
    function close() {
        shown = false
        ShareHelper.clear()
    }
    function chooseFiles() {
        dialog.get().open()
    }

    function fileName(key) {
        const path = decodeURIComponent(String(key))
        return path.substring(path.lastIndexOf("/") + 1)
    }

    // What keeps a file (or the whole input) back, as the user reads it.
    function statusText(value) {
        switch (value) {
        case ShareHelper.SizeTooBig:
            return qsTr("Files larger than %1 cannot be sent").arg(FormatUtils.formatFileSize(ShareHelper.maxFileSize))
        case ShareHelper.TooManyFiles:
            return qsTr("No more than %n file(s) can be sent at once", "", ShareHelper.maxFilesCount)
        case ShareHelper.Directory:
            return qsTr("Folders cannot be sent")
        case ShareHelper.InsufficientRights:
            return qsTr("The file cannot be read")
        case ShareHelper.InvalidInput:
            return qsTr("This cannot be sent")
        default:
            return ""
        }
    }

    // The first problem among the files, shown under them.
    function problemText() {
        if (status !== ShareHelper.Acceptable)
            return statusText(status)
        for (let i = 0; i < fileKeys.length; ++i) {
            const value = ShareHelper.fileToStatus[fileKeys[i]]
            if (value !== ShareHelper.Acceptable)
                return qsTr("Some files will not be sent: %1").arg(statusText(value))
        }
        return ""
    }

    function startTextImport(text, fileName) {
        startImport({ destinationChatId: presenter.chatId, importAsImage: false }, fileName, undefined, text)
    }

    function startImport(properties, source, bytes, text) {
        if (!presenter)
            return
        const task = importComponent.createObject(bar, properties)
        const asImage = properties.importAsImage
        const reply = replyId
        const chat = presenter
        task.finished.connect(function (path) {
            if (asImage)
                chat.sendMessageWithImage(path, reply)
            else
                chat.sendMessageWithFile(path, reply)
            bar.forget(task)
            bar.finished()
        })
        task.canceled.connect(function () { bar.forget(task) })
        imports = imports.concat([task])
        if (text !== undefined) {
            task.startImportTextAsFile(text, source)
        } else if (bytes !== undefined) {
            task.startImportBytesAsFile(bytes, source)
        } else {
            task.sourceFileUrl = source
            task.startImportFileToDirectory()
        }
    }

    function forget(task) {
        if (imports.indexOf(task) < 0)
            return
        imports = imports.filter(function (t) { return t !== task })
        task.destroy()
    }

    function submitFiles(files) {
        if (!shown)
            return
        for (let i = 0; i < files.length; ++i) {
            startImport({ destinationChatId: presenter.chatId, importAsImage: AppUtils.isSupportedImage(files[i]) },
                        files[i])
        }
        close()
        submitted()
    }

    // The picture's key once the share helper has put it into the viewer's
    // provider: bindings hear of new image data before the helper does.
    property string previewKey: ""
    function updatePreviewKey() { previewKey = ShareHelper.imageData.fileName || "" }

    Connections {
        target: ShareHelper
        function onImageDataChanged() { Qt.callLater(bar.updatePreviewKey) }
        function onSubmitFiles(files) { bar.submitFiles(files) }
        function onSubmitSomeFiles(files) { bar.submitFiles(files) }
        function onSubmitImageData(imageData) {
            if (!bar.shown)
                return
            bar.startImport({ destinationChatId: bar.presenter.chatId, importAsImage: true },
                            imageData.fileName, imageData.data)
            bar.close()
            bar.submitted()
        }
    }

    // The chooser is made when first opened.
    MainWindow.OnDemand {
        id: dialog
        parentItem: bar
        FileChooserDialog {
            title: qsTr("Choose files to send")
            fileMode: Platform.FileDialog.OpenFiles
            onAccepted: {
                if (bar.presenter)
                    bar.presenter.chooseFilesFolder = chosenFolder()
                ShareHelper.setInput(files)
                bar.open()
                bar.chosen()
            }
        }
    }

    Component {
        id: importComponent
        ImportFilePresenter {}
    }

    Column {
        id: content
        anchors { left: parent.left; right: parent.right; top: parent.top
                  leftMargin: Style.margin; rightMargin: Style.spacingSmall }
        spacing: Style.spacingSmall

        // The files being copied for sending.
        Repeater {
            model: bar.imports
            // A refused one says why in place of its progress and can be
            // taken away, as can one still being copied.
            delegate: Item {
                id: importRow
                readonly property bool failed: Number(modelData.fileState) === 10
                width: content.width
                height: Style.controlHeightSmall
                objectName: "attachmentImport"
                Label {
                    id: importName
                    anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    // A refusal's reason takes the room a short name leaves.
                    width: importRow.failed ? Math.min(implicitWidth, parent.width / 2) : parent.width / 2
                    text: modelData.fileName
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font: Style.bodyFont
                    color: Style.textPrimary
                }
                ProgressBar {
                    anchors { left: importName.right; leftMargin: Style.spacing; right: importRemove.left
                              rightMargin: Style.spacing; verticalCenter: parent.verticalCenter }
                    visible: !importRow.failed
                    from: 0
                    to: 1
                    value: modelData.fileProgress > 1 ? modelData.fileProgress / 100 : modelData.fileProgress
                }
                Label {
                    objectName: "attachmentImportError"
                    anchors { left: importName.right; leftMargin: Style.spacing; right: importRemove.left
                              rightMargin: Style.spacing; verticalCenter: parent.verticalCenter }
                    visible: importRow.failed
                    text: modelData.importAsImage ? qsTr("Not sent: the picture is damaged or too large")
                          : modelData.notStored ? qsTr("Not sent: it could not be stored on this computer")
                          : qsTr("Not sent: the file cannot be read")
                    elide: Text.ElideRight
                    font: Style.captionFont
                    color: Style.error
                }
                IconButton {
                    id: importRemove
                    objectName: "attachmentImportRemove"
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    implicitWidth: Style.controlHeightSmall
                    implicitHeight: Style.controlHeightSmall
                    iconName: "close_16"
                    text: importRow.failed ? qsTr("Remove") : qsTr("Cancel sending")
                    onClicked: {
                        const task = modelData
                        if (!importRow.failed)
                            task.cancelImportFile()
                        bar.forget(task)
                    }
                }
            }
        }

        // What the share helper examined, made while it is shown.
        Loader {
            width: parent.width
            active: bar.shown
            visible: active
            sourceComponent: Column {
                id: examined
                width: parent ? parent.width : 0
                spacing: Style.spacingSmall

                Label {
                    text: bar.hasImage ? qsTr("Send a picture") : qsTr("Send %n file(s)", "", ShareHelper.fileUrls.length)
                    font: Style.bodyMediumFont
                    color: Style.textTitle
                    visible: bar.status === ShareHelper.Acceptable
                }
                Row {
                    visible: bar.hasImage
                    spacing: Style.spacing
                    Rectangle {
                        objectName: "attachmentPreview"
                        width: 128
                        height: 96
                        radius: Style.radiusSmall
                        color: Style.surface
                        border.color: Style.border
                        Image {
                            anchors { fill: parent; margins: 1 }
                            fillMode: Image.PreserveAspectFit
                            source: bar.previewKey !== "" ? "image://ImageViewerProvider/" + bar.previewKey : ""
                            sourceSize: Qt.size(128, 96)
                            // A new picture under a name seen before is not the old one.
                            cache: false
                        }
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: bar.hasImage ? ShareHelper.imageData.fileName + "  "
                                             + FormatUtils.formatFileSize(ShareHelper.imageData.fileSize) : ""
                        textFormat: Text.PlainText
                        font: Style.bodyFont
                        color: Style.textSecondary
                    }
                }
                Repeater {
                    model: bar.hasImage ? [] : bar.fileKeys
                    delegate: Row {
                        id: fileRow
                        readonly property int fileStatus: ShareHelper.fileToStatus[modelData]
                        objectName: "attachmentFile:" + bar.fileName(modelData)
                        spacing: Style.spacing
                        IconImage {
                            id: fileIcon
                            anchors.verticalCenter: parent.verticalCenter
                            name: "file_20"
                            tint: parent.fileStatus === ShareHelper.Acceptable ? "normal" : "disabled"
                        }
                        // A long name gives way in its middle: its end and
                        // the size beside it stay in sight.
                        Label {
                            objectName: "attachmentFileName:" + bar.fileName(modelData)
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, Math.max(0, examined.width - fileIcon.width
                                                                        - fileSize.implicitWidth - 2 * fileRow.spacing))
                            text: bar.fileName(modelData)
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            font: Style.bodyFont
                            color: parent.fileStatus === ShareHelper.Acceptable ? Style.textPrimary : Style.textDisabled
                        }
                        Label {
                            id: fileSize
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData ? FormatUtils.formatFileSize(Number(String(IoUtils.getFileSize(String(modelData))))) : ""
                            font: Style.captionFont
                            color: Style.textSecondary
                        }
                    }
                }
                Label {
                    objectName: "attachmentProblem"
                    width: examined.width
                    visible: text !== ""
                    text: bar.problemText()
                    wrapMode: Text.Wrap
                    font: Style.bodyFont
                    color: Style.error
                }
                Row {
                    spacing: Style.spacing
                    Button {
                        objectName: "attachmentSend"
                        text: qsTr("Send")
                        highlighted: true
                        enabled: bar.status === ShareHelper.Acceptable
                        onClicked: {
                            bar.send()
                            bar.dismissed()
                        }
                    }
                    Button {
                        objectName: "attachmentCancel"
                        text: qsTr("Cancel")
                        flat: true
                        onClicked: {
                            bar.close()
                            bar.dismissed()
                        }
                    }
                }
            }
        }
    }
}
