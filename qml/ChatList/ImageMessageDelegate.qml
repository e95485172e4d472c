import QtQuick 2.15
import com.desktop.controls 1.0
import "."

// A picture: its thumbnail until the picture itself is there, a ring while
// it travels; a click on an available picture opens it at full size.
BubbleDelegate {
    id: imageMessage
    property url imageUrl: ""
    property url thumbnailUrl: ""
    property int contentState: 0
    property real progress: 0
    property size imageSize: Qt.size(406, 250)
    property string html: ""
    property string text: ""
    signal openRequested()
    signal transferRequested()
    objectName: "imageMessage:" + messageId
    accessibleText: qsTr("Image") + (text !== "" ? ": " + text : "")
    flatBody: true
    readonly property real naturalWidth: imageSize.width > 0 ? imageSize.width : 406
    readonly property real naturalHeight: imageSize.height > 0 ? imageSize.height : 250
    preferredWidth: Math.min(360, naturalWidth) - 2 * padding
    // MessageEntry.ContentState: uploading, downloading.
    readonly property bool transferring: contentState === 1 || contentState === 3
    readonly property bool available: contentState === 4 || contentState === 7 || contentState === 8
    readonly property bool waiting: contentState === 2 || contentState === 5 || contentState === 6
    function mainAction() { available ? openRequested() : transferRequested() }

    Item {
        id: frame
        width: parent.width
        height: Math.min(width * imageMessage.naturalHeight / imageMessage.naturalWidth, 360)
        Rectangle {
            anchors.fill: parent
            color: Style.tonal
        }
        Image {
            id: thumbnail
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            source: imageMessage.thumbnailUrl
            visible: full.status !== Image.Ready
        }
        Image {
            id: full
            objectName: "messageImage:" + imageMessage.messageId
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            sourceSize.width: 720
            source: imageMessage.imageUrl
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            enabled: !imageMessage.selectionMode
            onClicked: imageMessage.mainAction()
        }
        TransferRing {
            objectName: "imageProgress:" + imageMessage.messageId
            anchors.centerIn: parent
            // Waiting, canceled or failed: a click fetches it (again).
            visible: imageMessage.transferring || imageMessage.waiting
            running: imageMessage.transferring
            progress: imageMessage.progress
            onClicked: imageMessage.transferRequested()
        }
    }
    // The caption, made only for a picture that has one.
    Loader {
        active: imageMessage.html !== ""
        visible: active
        x: imageMessage.padding
        width: parent.width - 2 * imageMessage.padding
        sourceComponent: RichMessageText { html: imageMessage.html }
    }
}
