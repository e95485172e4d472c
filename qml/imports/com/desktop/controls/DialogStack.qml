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

    // The item that had the focus gets it back when it can still take it
    // (shown, enabled); otherwise the fallback, if one is given. A popup
    // hands the window's focus back itself as it closes, so for one only the
    // chain of focus scopes is set; an overlay of the window's own (the media
    // viewer) gives the active focus here.
    function remove(dialog, fallback) {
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
        if (index !== d.length)
            return
        const target = focused && focused.visible && focused.enabled ? focused : fallback
        if (target)
            target.forceActiveFocus(dialog.closePolicy !== undefined ? Qt.PopupFocusReason : Qt.OtherFocusReason)
    }

    function closeTop() {
        if (top)
            top.close()
    }
}
