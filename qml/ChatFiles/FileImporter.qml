import QtQuick 2.15
import com.desktop.project 1.0

// Brings chosen files into their chat's container directory one after
// another and sends each as a message of that chat. Each file keeps the chat
// it was chosen for, whichever chat the dialog shows by the time it is done.
QtObject {
    id: importer
    property var ownerId: 0
    // {url, chatId} of the files still to import, the one being imported first.
    property var queue: []
    property var current: null
    property var currentChatId: 0
    readonly property int pending: queue.length
    readonly property string currentName: current ? current.fileName : ""
    readonly property real currentProgress: current ? current.fileProgress : 0
    property int failed: 0

    property Component presenterComponent: Component {
        ImportFilePresenter {}
    }
    // Sends the imported files: bound to the chat of the file in hand.
    property ChatPresenter sender: ChatPresenter {
        objectName: "importSender"
        chatId: importer.currentChatId
    }

    function start(urls, chatId) {
        const list = []
        for (let i = 0; i < urls.length; ++i)
            list.push({ url: urls[i], chatId: chatId })
        queue = queue.concat(list)
        if (!current)
            next()
    }
    function cancel() {
        queue = current ? queue.slice(0, 1) : []
        if (current)
            current.cancelImportFile()
    }
    function done() {
        queue = queue.slice(1)
        Qt.callLater(next)
    }
    function next() {
        if (current) {
            current.destroy()
            current = null
        }
        if (queue.length === 0)
            return
        const item = queue[0]
        currentChatId = item.chatId
        const presenter = presenterComponent.createObject(importer, {
            destinationChatId: item.chatId, fileOwnerId: ownerId, sourceFileUrl: item.url })
        presenter.finished.connect(function (path) {
            if (String(importer.sender.chatId) === String(item.chatId))
                importer.sender.sendMessageWithFile(path)
            else
                console.warn("FileImporter: the chat of", path, "is gone; not sent")
            importer.done()
        })
        presenter.canceled.connect(importer.done)
        presenter.fileStateChanged.connect(function () {
            // ContentError: this file failed; the others go on.
            if (Number(presenter.fileState) === 10) {
                importer.failed += 1
                importer.done()
            }
        })
        current = presenter
        presenter.startImportFileToDirectory()
    }
}
