import QtQuick 2.15
import QtQuick.Controls 2.15
import Qt.labs.platform 1.1 as Platform
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0
import com.desktop.project 1.0
import "."

// A chat's pictures, or one audio or video attachment, over the whole
// window: the current item with its name, place and date, stepping through
// the chat's pictures, saving and forwarding. Escape closes it.
FocusScope {
    id: viewer
    objectName: "multimediaViewer"
    property var chatId: 0
    property var messageId: 0
    property string fileName: ""
    signal closeRequested()

    readonly property alias presenter: presenter
    readonly property bool hasPrevious: presenter.position > 0
    readonly property bool hasNext: presenter.position + 1 < presenter.count
    readonly property bool loaded: String(presenter.url) !== ""

    Accessible.role: Accessible.Dialog
    Accessible.name: presenter.name !== "" ? presenter.name : qsTr("Media viewer")

    // The chat, then the message, which loads the list around it: the
    // other order would load it twice, the second time through an empty
    // list, which closes the viewer.
    Component.onCompleted: {
        presenter.chatId = viewer.chatId
        presenter.fileName = viewer.fileName
        presenter.messageId = viewer.messageId
        forceActiveFocus()
    }
    MultimediaPresenter {
        id: presenter
        onCountChanged: if (count === 0 && chatListed) viewer.closeRequested()
        onVideoPlaybackFinished: closeTimer.restart()
        // The list starts empty: only a list that had items and lost them
        // all closes the viewer.
        property bool chatListed: false
        onPositionChanged: chatListed = true
        onNameChanged: if (name !== "") chatListed = true
    }
    Timer {
        id: closeTimer
        interval: 500
        onTriggered: viewer.closeRequested()
    }
    // The chat the item is forwarded from.
    ChatPresenter {
        id: chatPresenter
        chatId: viewer.chatId
    }

    function close() { viewer.closeRequested() }
    function showPrevious() { if (hasPrevious) presenter.previousAttachment() }
    function showNext() { if (hasNext) presenter.nextAttachment() }

    Keys.onEscapePressed: viewer.close()
    Keys.onLeftPressed: if (!presenter.multimediaMode) viewer.showPrevious(); else event.accepted = false
    Keys.onRightPressed: if (!presenter.multimediaMode) viewer.showNext(); else event.accepted = false
    Keys.onReturnPressed: if (!viewer.loaded) presenter.uploadAttachment()
    Keys.onPressed: function (event) {
        if (presenter.multimediaMode) {
            if (event.key === Qt.Key_Space) { mediaView.togglePlay(); event.accepted = true }
            return
        }
        if (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal) { imageView.zoomIn(); event.accepted = true }
        else if (event.key === Qt.Key_Minus) { imageView.zoomOut(); event.accepted = true }
        else if (event.key === Qt.Key_0) { imageView.resetZoom(); event.accepted = true }
    }

    Rectangle {
        anchors.fill: parent
        color: ColorScheme.dark ? "#000000" : "#1b1c20"
    }
    // Nothing under the viewer takes the mouse.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: function (wheel) { wheel.accepted = true }
        onClicked: viewer.forceActiveFocus()
    }

    Item {
        id: stage
        objectName: "viewerStage"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }

        ImageView {
            id: imageView
            objectName: "viewerImageArea"
            anchors.fill: parent
            visible: !presenter.multimediaMode
            source: presenter.multimediaMode ? "" : presenter.url
            itemKey: String(presenter.messageId)
        }
        MediaView {
            id: mediaView
            objectName: "viewerMedia"
            anchors.fill: parent
            visible: presenter.multimediaMode
            presenter: presenter
        }

        // While the bytes are on their way.
        Column {
            anchors.centerIn: parent
            spacing: Style.spacing
            visible: !viewer.loaded
            BusyIndicator {
                objectName: "viewerLoading"
                anchors.horizontalCenter: parent.horizontalCenter
                running: parent.visible && !presenter.downloadError
                visible: running
            }
            Text {
                objectName: "viewerDownloadError"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: presenter.downloadError
                text: qsTr("The file could not be opened")
                textFormat: Text.PlainText
                font: Style.bodyFont
                color: "white"
            }
        }

        IconButton {
            objectName: "viewerPrevious"
            anchors { left: parent.left; leftMargin: Style.margin; verticalCenter: parent.verticalCenter }
            visible: !presenter.multimediaMode && presenter.count > 1
            enabled: viewer.hasPrevious
            iconName: "previous_20"
            tint: "onDark"
            text: qsTr("Previous")
            width: 48
            height: 48
            background: Rectangle { radius: width / 2; color: Qt.rgba(1, 1, 1, parent.hovered ? 0.22 : 0.12) }
            onClicked: viewer.showPrevious()
        }
        IconButton {
            objectName: "viewerNext"
            anchors { right: parent.right; rightMargin: Style.margin; verticalCenter: parent.verticalCenter }
            visible: !presenter.multimediaMode && presenter.count > 1
            enabled: viewer.hasNext
            iconName: "next_20"
            tint: "onDark"
            text: qsTr("Next")
            width: 48
            height: 48
            background: Rectangle { radius: width / 2; color: Qt.rgba(1, 1, 1, parent.hovered ? 0.22 : 0.12) }
            onClicked: viewer.showNext()
        }
    }

    Rectangle {
        id: header
        objectName: "viewerHeader"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: Style.headerHeight
        color: Qt.rgba(0, 0, 0, 0.35)

        Column {
            anchors { left: parent.left; leftMargin: Style.margin; right: actions.left; rightMargin: Style.margin; verticalCenter: parent.verticalCenter }
            spacing: 2
            Text {
                objectName: "viewerFileName"
                width: parent.width
                text: presenter.name
                textFormat: Text.PlainText
                font: Style.subtitleFont
                color: "white"
                elide: Text.ElideMiddle
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "viewerPlace"
                width: parent.width
                readonly property string place: presenter.count > 1
                    ? qsTr("%1 from %2").arg(presenter.position + 1).arg(presenter.count) : ""
                readonly property string date: presenter.dateTime && !isNaN(presenter.dateTime)
                    ? Qt.formatDateTime(presenter.dateTime, Qt.DefaultLocaleShortDate) : ""
                text: place !== "" && date !== "" ? place + "  ·  " + date : place + date
                textFormat: Text.PlainText
                font: Style.captionFont
                color: Qt.rgba(1, 1, 1, 0.7)
                elide: Text.ElideRight
            }
        }
        Row {
            id: actions
            anchors { right: parent.right; rightMargin: Style.marginSmall; verticalCenter: parent.verticalCenter }
            spacing: Style.spacingSmall
            IconButton {
                objectName: "viewerSave"
                iconName: "save_20"
                tint: "onDark"
                text: qsTr("Save as…")
                enabled: viewer.loaded && !presenter.multimediaError
                onClicked: saveDialog.saveAs(presenter.name)
            }
            IconButton {
                objectName: "viewerForward"
                iconName: "forward_20"
                tint: "onDark"
                text: qsTr("Forward")
                enabled: Number(presenter.messageId) > 0
                onClicked: forwardDialog.openFor(presenter.messageId)
            }
            IconButton {
                objectName: "viewerClose"
                iconName: "close_20"
                tint: "onDark"
                text: qsTr("Close")
                onClicked: viewer.close()
            }
        }
    }

    FileChooserDialog {
        id: saveDialog
        fileMode: Platform.FileDialog.SaveFile
        onAccepted: presenter.saveToDisk(String(file))
    }
    ForwardMediaDialog {
        id: forwardDialog
        onChatChosen: function (chatId, messageId) { chatPresenter.forwardMessage(chatId, messageId, true) }
    }
}
