import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// A picture of the conversation at its full size over the window, scaled
// down only where the window is smaller; Escape or a click closes it.
Popup {
    id: popup
    objectName: "fullImagePopup"
    property var messageId: 0
    property url source: ""
    property size naturalSize: Qt.size(0, 0)
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    function show(id, url, size) {
        messageId = id
        source = url
        naturalSize = size
        open()
    }
    background: Rectangle { color: Qt.rgba(0, 0, 0, 0.85) }
    contentItem: Item {
        Image {
            id: picture
            objectName: "fullImage"
            anchors.centerIn: parent
            source: popup.opened ? popup.source : ""
            asynchronous: true
            fillMode: Image.PreserveAspectFit
            // Drawn at its own size unless the window is smaller.
            readonly property real scale0: sourceSize.width > 0
                ? Math.min(1, (parent.width - 2 * Style.margin) / sourceSize.width,
                           (parent.height - 2 * Style.margin) / sourceSize.height) : 1
            width: sourceSize.width * scale0
            height: sourceSize.height * scale0
            // The picture's own size, for tests and assistive tools.
            readonly property int naturalWidth: sourceSize.width
            readonly property int naturalHeight: sourceSize.height
            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("Image")
        }
        BusyIndicator {
            anchors.centerIn: parent
            running: picture.status === Image.Loading
            visible: running
        }
        MouseArea {
            anchors.fill: parent
            onClicked: popup.close()
        }
        IconButton {
            objectName: "fullImageClose"
            anchors { right: parent.right; top: parent.top; margins: Style.margin }
            iconName: "close_20"
            tint: "onAccent"
            text: qsTr("Close")
            onClicked: popup.close()
        }
    }
}
