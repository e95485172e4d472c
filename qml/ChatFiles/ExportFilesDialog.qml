import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The export of picked files to a folder: which file is being written, how
// far it and the whole pack are, and a Cancel that stops what is left (the
// file being written is removed, not left half).
Dialog {
    id: dialog
    objectName: "exportDialog"
    title: qsTr("Saving files")
    parent: Overlay.overlay
    // Escape cancels, as the button does.
    closePolicy: Popup.CloseOnEscape
    property var presenter: null
    property string errorText: ""
    signal finished()

    // A presenter per pack: its counts start afresh, and a canceled pack
    // leaves nothing behind that a later one would wait for.
    Component {
        id: presenterComponent
        ExportFilePresenter {}
    }
    function start(paths, folder) {
        if (presenter)
            presenter.destroy()
        errorText = ""
        presenter = presenterComponent.createObject(dialog)
        presenter.exportFinished.connect(function () { dialog.close(); dialog.finished() })
        presenter.exportError.connect(function (text) { dialog.errorText = text })
        open()
        presenter.startExport(paths, folder)
    }
    onRejected: {
        if (presenter)
            presenter.cancelExport()
    }

    contentItem: Column {
        spacing: Style.spacing
        Text {
            objectName: "exportFileName"
            width: parent.width
            text: dialog.presenter ? dialog.presenter.currentFileName : ""
            textFormat: Text.PlainText
            font: Style.bodyFont
            color: Style.textPrimary
            elide: Text.ElideMiddle
        }
        ProgressBar {
            objectName: "exportFileProgress"
            width: parent.width
            from: 0
            to: 1
            value: dialog.presenter ? dialog.presenter.currentFileProgress : 0
        }
        ProgressBar {
            objectName: "exportProgress"
            width: parent.width
            from: 0
            to: dialog.presenter ? Math.max(1, dialog.presenter.totalFileCount) : 1
            value: dialog.presenter ? dialog.presenter.currentFileNumber : 0
        }
        Text {
            objectName: "exportCount"
            text: dialog.presenter ? qsTr("%1 of %2").arg(dialog.presenter.currentFileNumber).arg(dialog.presenter.totalFileCount) : ""
            font: Style.captionFont
            color: Style.textSecondary
        }
        Text {
            textFormat: Text.PlainText
            objectName: "exportError"
            width: parent.width
            visible: dialog.errorText !== ""
            text: dialog.errorText
            font: Style.captionFont
            color: Style.error
            wrapMode: Text.Wrap
        }
    }
    footer: DialogFooter {
        Button { objectName: "exportCancel"; text: qsTr("Cancel"); onClicked: dialog.reject() }
    }
}
