import QtQuick 2.15
import QtQuick.Window 2.15
import com.desktop.controls 1.0

// Scrolls the flickable so that a control inside it that takes the keys
// shows whole: Tab to a control below the fold brings it into view, as
// the mouse wheel would. A control clicked stays where it is.
Item {
    id: follower
    property Flickable flickable: null
    // Room kept between the control and the flickable's edge.
    property real margin: Style.spacing

    function reveal(item) {
        if (!flickable || !item || !flickable.visible)
            return
        let inside = item.parent
        while (inside && inside !== flickable.contentItem)
            inside = inside.parent
        if (!inside)
            return
        const top = item.mapToItem(flickable.contentItem, 0, 0).y - margin
        const bottom = top + item.height + 2 * margin
        const highest = Math.max(0, flickable.contentHeight - flickable.height)
        if (top < flickable.contentY)
            flickable.contentY = Math.max(0, top)
        else if (bottom > flickable.contentY + flickable.height)
            flickable.contentY = Math.min(highest, top, bottom - flickable.height)
    }

    // Scrolled for the keys, then made taller (a larger window), it would
    // keep a gap below its end.
    Connections {
        target: follower.flickable
        function onHeightChanged() { follower.flickable.returnToBounds() }
    }
    Connections {
        target: follower.Window.window
        // Not for a press: the control would move away from under the
        // pointer before the release, or a drag in a field start elsewhere.
        function onActiveFocusItemChanged() {
            const item = follower.Window.activeFocusItem
            if (item && item.focusReason !== Qt.MouseFocusReason)
                follower.reveal(item)
        }
    }
}
