pragma Singleton
import QtQuick 2.15

// The dialogs open over the main window, last on top. While a modal one is
// open, the window's content takes no input; closing the top dialog gives
// the focus back to the item that had it before.
QtObject {
    id: stack

    // The window the dialogs belong to; the main window sets itself.
    property var window: null
    property var dialogs: []
    readonly property int count: dialogs.length
    readonly property var top: dialogs.length > 0 ? dialogs[dialogs.length - 1] : null
    readonly property bool blocked: {
        for (let i = 0; i < dialogs.length; ++i) {
            if (dialogs[i].modal)
                return true
        }
        return false
    }

    property var focusItems: []

    function push(dialog) {
        if (dialogs.indexOf(dialog) >= 0)
            return
        const focused = window ? window.activeFocusItem : null
        focusItems = focusItems.concat([focused])
        dialogs = dialogs.concat([dialog])
    }

    function remove(dialog) {
        const index = dialogs.indexOf(dialog)
        if (index < 0)
            return
        const focused = focusItems[index]
        const d = dialogs.slice()
        const f = focusItems.slice()
        d.splice(index, 1)
        f.splice(index, 1)
        dialogs = d
        focusItems = f
        if (index === d.length && focused)
            focused.forceActiveFocus(Qt.PopupFocusReason)
    }

    function closeTop() {
        if (top)
            top.close()
    }
}
