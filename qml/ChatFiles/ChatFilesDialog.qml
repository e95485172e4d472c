import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0
import com.desktop.models 1.0
import Qt.labs.platform 1.1 as Platform

// A chat's files and media, newest first: every file, its images, its audio
// and video, its voice messages. Images and media show as a grid of
// thumbnails, the rest as a list with size and date. Files picked here are
// exported to a folder; a file chosen on the disk is sent to the chat.
Dialog {
    id: dialog
    objectName: "chatFilesDialog"
    property var chatId: 0
    title: qsTr("Files and media")
    parent: Overlay.overlay
    // Nearly the whole window: a gallery wants the room.
    width: Math.min(960, parent ? parent.width - 2 * Style.adaptiveMargin : 960)
    height: Math.min(720, parent ? parent.height - 2 * Style.adaptiveMargin : 720)
    // The picked files by id, as text.
    property var selected: ({})
    readonly property int selectedCount: Object.keys(selected).length
    readonly property var tabs: [
        { name: "All", text: qsTr("All"), type: FileInfoListModel.All, grid: false },
        { name: "Images", text: qsTr("Images"), type: FileInfoListModel.Images, grid: true },
        { name: "Media", text: qsTr("Media"), type: FileInfoListModel.Media, grid: true },
        { name: "Voice", text: qsTr("Voice"), type: FileInfoListModel.Voice, grid: false }
    ]
    readonly property bool gridShown: tabs[tabBar.currentIndex].grid
    // The order picked in the sort menu; each tab's listing starts newest
    // first and is brought into it once its files are there.
    property int sortType: FileInfoListModel.DateTime
    property int sortOrder: Qt.DescendingOrder
    function applySort() {
        if (fileModel.sortType !== sortType || fileModel.sortOrder !== sortOrder)
            fileModel.sort(sortType, sortOrder)
    }
    // A pick is asked for even when the rows stand in that order now: a sort
    // still on its way (a new tab's listing brought into the order before)
    // would otherwise take them out of it again.
    function pickSort(type, order) {
        sortType = type
        sortOrder = order
        fileModel.sort(type, order)
    }

    function show(id) {
        chatId = id
        open()
    }
    function toggle(fileId) {
        const key = String(fileId)
        const next = Object.assign({}, selected)
        if (next[key])
            delete next[key]
        else
            next[key] = true
        selected = next
    }
    // The container paths of the picked files that the tab shows.
    function selectedPaths() {
        const indexes = []
        for (let row = 0; row < filtered.rowCount(); ++row) {
            const index = filtered.index(row, 0)
            if (selected[String(filtered.data(index, FileInfoListModel.FileIdRole))])
                indexes.push(index)
        }
        return filtered.filePathList(indexes)
    }

    ChatPresenter {
        id: chat
        objectName: "chatFilesPresenter"
        chatId: dialog.chatId
    }
    FileInfoListModel {
        id: fileModel
        objectName: "chatFileList"
        rootDirectory: dialog.visible ? AppUtils.getContainerChatDirectory(dialog.chatId) : ""
        selectType: dialog.tabs[tabBar.currentIndex].type
        onSelectTypeChanged: dialog.selected = ({})
        // Once the listing is there: a sort before it is refused.
        onRowsInserted: Qt.callLater(dialog.applySort)
    }
    FilteredFileInfoListModel {
        id: filtered
        sourceModel: fileModel
        filterString: search.text.trim()
    }

    onAboutToShow: {
        selected = ({})
        tabBar.currentIndex = 0
        search.clear()
        sortType = FileInfoListModel.DateTime
        sortOrder = Qt.DescendingOrder
    }
    onClosed: selected = ({})

    FolderChooserDialog {
        id: folderChooser
        objectName: "exportFolderChooser"
        onAccepted: exportDialog.start(dialog.selectedPaths(), folderChooser.folder)
    }
    FileChooserDialog {
        id: importChooser
        objectName: "importFileChooser"
        fileMode: Platform.FileDialog.OpenFiles
        onAccepted: importer.start(importChooser.files, dialog.chatId)
    }
    ExportFilesDialog {
        id: exportDialog
        onFinished: dialog.selected = ({})
    }

    contentItem: Item {
        TabBar {
            id: tabBar
            objectName: "filesTabs"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            Repeater {
                model: dialog.tabs
                TabButton {
                    objectName: "filesTab" + modelData.name
                    text: modelData.text
                }
            }
        }
        SearchField {
            id: search
            objectName: "filesSearch"
            anchors { left: parent.left; right: sortButton.left; rightMargin: Style.spacing; top: tabBar.bottom; topMargin: Style.spacing }
            placeholderText: qsTr("Search files")
            Accessible.name: placeholderText
        }
        IconButton {
            id: sortButton
            objectName: "filesSortButton"
            anchors { right: parent.right; verticalCenter: search.verticalCenter }
            iconName: "menu_20"
            text: qsTr("Sort")
            onClicked: sortMenu.open()
            Menu {
                id: sortMenu
                objectName: "filesSortMenu"
                y: sortButton.height
                x: sortButton.width - width
                MenuItem { objectName: "filesSortNewest"; text: qsTr("Newest first"); onTriggered: dialog.pickSort(FileInfoListModel.DateTime, Qt.DescendingOrder) }
                MenuItem { objectName: "filesSortOldest"; text: qsTr("Oldest first"); onTriggered: dialog.pickSort(FileInfoListModel.DateTime, Qt.AscendingOrder) }
                MenuItem { objectName: "filesSortName"; text: qsTr("By name"); onTriggered: dialog.pickSort(FileInfoListModel.Name, Qt.AscendingOrder) }
                MenuItem { objectName: "filesSortSize"; text: qsTr("Largest first"); onTriggered: dialog.pickSort(FileInfoListModel.Size, Qt.DescendingOrder) }
            }
        }
        Item {
            id: views
            anchors { left: parent.left; right: parent.right; top: search.bottom; bottom: parent.bottom; topMargin: Style.spacing }
            FileGrid {
                id: grid
                anchors.fill: parent
                visible: dialog.gridShown
                model: dialog.gridShown ? filtered : null
                selected: dialog.selected
                onToggled: function (fileId) { dialog.toggle(fileId) }
            }
            FileList {
                id: list
                anchors.fill: parent
                visible: !dialog.gridShown
                model: dialog.gridShown ? null : filtered
                selected: dialog.selected
                onToggled: function (fileId) { dialog.toggle(fileId) }
            }
            Text {
                objectName: "filesEmpty"
                anchors.centerIn: parent
                width: parent.width
                visible: (dialog.gridShown ? grid.count : list.count) === 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("No files here yet.")
                font: Style.bodyFont
                color: Style.textSecondary
            }
        }
    }
    // Sending files on the left; saving the picked ones and closing on the
    // right, where every dialog has them.
    footer: Item {
        implicitHeight: Math.max(importButton.implicitHeight, importProgress.implicitHeight) + Style.margin + Style.marginLarge
        Item {
            id: toolBar
            anchors { fill: parent; leftMargin: Style.marginLarge; rightMargin: Style.marginLarge; topMargin: Style.margin; bottomMargin: Style.marginLarge }
            Button {
                id: importButton
                objectName: "filesImport"
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                visible: chat.canSendAttachment
                iconName: "attach_20"
                text: qsTr("Send a file")
                onClicked: importChooser.open()
            }
            ImportProgress {
                id: importProgress
                anchors { left: importButton.right; leftMargin: Style.spacing; right: selection.left; rightMargin: Style.spacing; verticalCenter: parent.verticalCenter }
                importer: importer
            }
            Text {
                id: selection
                objectName: "filesSelectionCount"
                anchors { right: exportButton.left; rightMargin: Style.spacing; verticalCenter: parent.verticalCenter }
                visible: dialog.selectedCount > 0
                text: qsTr("%1 selected").arg(dialog.selectedCount)
                font: Style.captionFont
                color: Style.textSecondary
            }
            Button {
                id: exportButton
                objectName: "filesExport"
                anchors { right: closeButton.left; rightMargin: Style.spacing; verticalCenter: parent.verticalCenter }
                enabled: dialog.selectedCount > 0
                highlighted: true
                iconName: "download_20"
                text: qsTr("Save to folder")
                onClicked: folderChooser.open()
            }
            Button {
                id: closeButton
                objectName: "filesClose"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                text: qsTr("Close")
                onClicked: dialog.close()
            }
        }
    }

    FileImporter {
        id: importer
        ownerId: ProfilePresenter.contactId
    }
}
