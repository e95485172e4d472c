import QtQuick 2.15
import com.desktop.project 1.0

// Brings chosen files into the chat's container directory one after another
// and hands each imported file on to be sent.
QtObject {
    id: importer
    property var chatId: 0
    property var ownerId: 0
    // Local file URLs still to import, the one being imported first.
    property var queue: []
    property var current: null
    readonly property int pending: queue.length
    readonly property string currentName: current ? current.fileName : ""
    readonly property real currentProgress: current ? current.fileProgress : 0
    property int failed: 0
    signal imported(string containerPath)

    property Component presenterComponent: Component {
        ImportFilePresenter {}
    }

    function start(urls) {
        const list = []
        for (let i = 0; i < urls.length; ++i)
            list.push(urls[i])
        queue = queue.concat(list)
        if (!current)
            next()
    }
    function cancel() {
        queue = []
        if (current)
            current.cancelImportFile()
    }
    function next() {
        if (current) {
            current.destroy()
            current = null
        }
        if (queue.length === 0)
            return
        const url = queue[0]
        const presenter = presenterComponent.createObject(importer, {
            destinationChatId: chatId, fileOwnerId: ownerId, sourceFileUrl: url })
        presenter.finished.connect(function (path) {
            importer.imported(path)
            importer.queue = importer.queue.slice(1)
            Qt.callLater(importer.next)
        })
        presenter.canceled.connect(function () {
            importer.queue = importer.queue.slice(1)
            Qt.callLater(importer.next)
        })
        presenter.fileStateChanged.connect(function () {
            // ContentError: this file failed; the others go on.
            if (Number(presenter.fileState) === 10) {
                importer.failed += 1
                importer.queue = importer.queue.slice(1)
                Qt.callLater(importer.next)
            }
        })
        current = presenter
        presenter.startImportFileToDirectory()
    }
}
