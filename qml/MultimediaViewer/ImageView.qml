import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// One picture, fitted into the view; the wheel, the buttons and the keys
// zoom it around the pointer or the middle, and a zoomed picture pans by
// dragging.
Item {
    id: view
    property url source: ""
    // A new item starts fitted again.
    property string itemKey: ""
    readonly property real minimumZoom: 1
    readonly property real maximumZoom: 8
    readonly property real zoomStep: 1.25
    // Relative to the fitted size.
    property real zoom: 1
    readonly property alias picture: picture
    onItemKeyChanged: zoom = 1
    onSourceChanged: zoom = 1

    readonly property real naturalWidth: picture.implicitWidth
    readonly property real naturalHeight: picture.implicitHeight
    // Never enlarged beyond its own size to fit.
    readonly property real fitScale: naturalWidth > 0 && naturalHeight > 0
        ? Math.min(1, (width - 2 * Style.marginLarge) / naturalWidth, (height - 2 * Style.marginLarge) / naturalHeight) : 1
    readonly property real scale: fitScale * zoom

    // Keeps the point (x, y) of the view over the same spot of the picture.
    function zoomTo(value, x, y) {
        const next = Math.max(minimumZoom, Math.min(maximumZoom, value))
        if (next === zoom)
            return
        const px = (flick.contentX + x - picture.x) / picture.width
        const py = (flick.contentY + y - picture.y) / picture.height
        zoom = next
        flick.returnToBounds()
        flick.contentX = Math.max(0, Math.min(flick.contentWidth - flick.width, picture.x + px * picture.width - x))
        flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, picture.y + py * picture.height - y))
    }
    function zoomIn() { zoomTo(zoom * zoomStep, width / 2, height / 2) }
    function zoomOut() { zoomTo(zoom / zoomStep, width / 2, height / 2) }
    function resetZoom() { zoom = 1 }

    Flickable {
        id: flick
        objectName: "viewerImageFlick"
        anchors.fill: parent
        clip: true
        contentWidth: Math.max(width, picture.width)
        contentHeight: Math.max(height, picture.height)
        interactive: view.zoom > 1
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.horizontal: ScrollBar { visible: view.zoom > 1 }
        ScrollBar.vertical: ScrollBar { visible: view.zoom > 1 }

        Image {
            id: picture
            objectName: "viewerImage"
            source: view.source
            asynchronous: true
            cache: false
            smooth: true
            mipmap: true
            width: implicitWidth * view.scale
            height: implicitHeight * view.scale
            x: (flick.contentWidth - width) / 2
            y: (flick.contentHeight - height) / 2
            visible: status === Image.Ready
            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("Image")
        }
        MouseArea {
            width: flick.contentWidth
            height: flick.contentHeight
            acceptedButtons: Qt.NoButton
            onWheel: function (wheel) {
                const p = mapToItem(view, wheel.x, wheel.y)
                view.zoomTo(wheel.angleDelta.y > 0 ? view.zoom * view.zoomStep : view.zoom / view.zoomStep, p.x, p.y)
                wheel.accepted = true
            }
        }
    }

    Rectangle {
        anchors.fill: zoomBar
        visible: zoomBar.visible
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.55)
    }
    Row {
        id: zoomBar
        objectName: "viewerZoomBar"
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: Style.margin }
        visible: picture.status === Image.Ready
        spacing: Style.spacingSmall
        padding: Style.spacingSmall
        IconButton {
            objectName: "viewerZoomOut"
            iconName: "zoom_out_20"
            tint: "onDark"
            text: qsTr("Zoom out")
            enabled: view.zoom > view.minimumZoom
            onClicked: view.zoomOut()
        }
        Text {
            objectName: "viewerZoomLevel"
            anchors.verticalCenter: parent.verticalCenter
            width: 56
            horizontalAlignment: Text.AlignHCenter
            text: Math.round(view.scale * 100) + " %"
            textFormat: Text.PlainText
            font: Style.bodyMediumFont
            color: "white"
        }
        IconButton {
            objectName: "viewerZoomIn"
            iconName: "zoom_in_20"
            tint: "onDark"
            text: qsTr("Zoom in")
            enabled: view.zoom < view.maximumZoom
            onClicked: view.zoomIn()
        }
        IconButton {
            objectName: "viewerZoomFit"
            iconName: "zoom_fit_20"
            tint: "onDark"
            text: qsTr("Fit to window")
            enabled: view.zoom !== 1
            onClicked: view.resetZoom()
        }
    }
}
