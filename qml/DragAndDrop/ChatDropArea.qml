import QtQuick 2.15
import com.desktop.project 1.0
import "."

// Files dragged over the open chat: while they hover, the overlay says
// whether they can be sent (with the limits); dropped, they wait in the
// editor's attachment bar.
DropArea {
    id: area
    objectName: "chatDropArea"
    property bool canDrop: true
    signal filesDropped()
    keys: ["text/uri-list"]

    onEntered: function (drag) {
        ShareHelper.dragging = true
        ShareHelper.setInput(drag.urls)
        drag.accepted = area.canDrop && drag.hasUrls
    }
    onExited: {
        ShareHelper.dragging = false
        ShareHelper.clear()
    }
    onDropped: function (drop) {
        ShareHelper.dragging = false
        if (!area.canDrop || !drop.hasUrls)
            return
        ShareHelper.setInput(drop.urls)
        drop.accept(Qt.CopyAction)
        area.filesDropped()
    }

    // Made while files hover.
    Loader {
        anchors.fill: parent
        active: area.containsDrag
        sourceComponent: DropOverlay { status: ShareHelper.status }
    }
}
