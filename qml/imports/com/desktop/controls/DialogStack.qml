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
    // Whether each of those showed its focus ring: the keys opened the dialog.
    property var keyboardItems: []

    function push(dialog) {
        if (dialogs.indexOf(dialog) >= 0)
            return
        let focused = window ? window.activeFocusItem : null
        let keyboard = !!focused && focused.visualFocus === true
        // Opened from a menu's item: the keys go back to what opened the menu.
        const menu = focused && focused.menu ? focused.menu : null
        if (menu && menu.opener) {
            focused = menu.opener
            keyboard = menu.openedByKeys
        }
        focusItems = focusItems.concat([focused])
        keyboardItems = keyboardItems.concat([keyboard])
        dialogs = dialogs.concat([dialog])
    }

    // Whether the keys opened the dialog (their opener showed its ring).
    function openedByKeys(dialog) {
        const index = dialogs.indexOf(dialog)
        return index >= 0 && keyboardItems[index] === true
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
        const keyboard = keyboardItems[index]
        const d = dialogs.slice()
        const f = focusItems.slice()
        const k = keyboardItems.slice()
        d.splice(index, 1)
        f.splice(index, 1)
        k.splice(index, 1)
        dialogs = d
        focusItems = f
        keyboardItems = k
        if (index !== d.length)
            return
        const target = focused && focused.visible && focused.enabled ? focused : fallback
        if (!target)
            return
        target.forceActiveFocus(dialog.closePolicy !== undefined ? Qt.PopupFocusReason : Qt.OtherFocusReason)
        // Opened by the keys, the control shows its ring again: a person
        // working by keyboard sees where the keys are back.
        if (keyboard && target === focused)
            showRing(target)
    }

    // The ring of a control follows the reason its keys came for; a popup
    // gives them back for no keyboard reason.
    function showRing(control) {
        if (control.activeFocus && control.focusReason !== undefined)
            control.focusReason = Qt.TabFocusReason
    }

    function closeTop() {
        if (top)
            top.close()
    }
}
