import QtQuick 2.15
import QtTest 1.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0

// A modal dialog takes the input from the window beneath it, Escape closes
// it and the focus goes back where it was.
Item {
    id: root
    width: 800; height: 500

    TextField { id: field; x: 20; y: 20; width: 200 }
    Button { id: beneath; x: 20; y: 80; text: "Beneath" }
    SignalSpy { id: beneathClicks; target: beneath; signalName: "clicked" }

    ConfirmationDialog {
        id: dialog
        title: "Delete the conversation?"
        text: "The messages are deleted on this computer only."
        confirmText: "Delete"
        destructive: true
    }
    SignalSpy { id: rejected; target: dialog; signalName: "rejected" }
    SignalSpy { id: accepted; target: dialog; signalName: "accepted" }

    TestCase {
        name: "DialogStack"
        when: windowShown

        function init() {
            DialogStack.window = root.Window.window
            beneathClicks.clear(); rejected.clear(); accepted.clear()
            field.forceActiveFocus(Qt.MouseFocusReason)
        }
        function cleanup() {
            dialog.close()
            tryCompare(DialogStack, "count", 0)
        }

        function openDialog() {
            dialog.open()
            tryCompare(dialog, "opened", true)
            compare(DialogStack.count, 1)
            verify(DialogStack.blocked)
            compare(DialogStack.top, dialog)
        }

        function test_blocksInputBeneathAModalDialog() {
            openDialog()
            mouseClick(beneath)
            compare(beneathClicks.count, 0)
            // Keys go to the dialog, not to the field that had the focus.
            keyClick(Qt.Key_A)
            compare(field.text, "")
            verify(dialog.visible)
        }

        function test_escapeClosesAndGivesTheFocusBack() {
            openDialog()
            verify(!field.activeFocus)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            compare(DialogStack.count, 0)
            verify(!DialogStack.blocked)
            tryVerify(function () { return field.activeFocus })
            mouseClick(beneath)
            compare(beneathClicks.count, 1)
        }

        function test_destructiveDialogStartsOnCancel() {
            openDialog()
            const cancel = findChild(dialog.footer, "confirmationCancel")
            const confirm = findChild(dialog.footer, "confirmationConfirm")
            verify(cancel.activeFocus)
            keyClick(Qt.Key_Return)
            tryCompare(rejected, "count", 1)
            compare(accepted.count, 0)
            compare(cancel.Accessible.name, "Cancel")
            compare(confirm.Accessible.name, "Delete")
        }

        function test_tabReachesConfirmAndEnterAccepts() {
            openDialog()
            keyClick(Qt.Key_Tab)
            const confirm = findChild(dialog.footer, "confirmationConfirm")
            verify(confirm.activeFocus)
            keyClick(Qt.Key_Space)
            tryCompare(accepted, "count", 1)
        }

        function test_buttonLabelsAreNotCut() {
            openDialog()
            for (const name of ["confirmationCancel", "confirmationConfirm"]) {
                const button = findChild(dialog.footer, name)
                const label = findChild(button.contentItem, "buttonLabel")
                compare(label.truncated, false, name)
            }
        }

        function test_stackedDialogsCloseInOrder() {
            const second = secondDialog.createObject(root)
            openDialog()
            second.open()
            tryCompare(second, "opened", true)
            compare(DialogStack.count, 2)
            compare(DialogStack.top, second)
            keyClick(Qt.Key_Escape)
            tryCompare(DialogStack, "count", 1)
            compare(DialogStack.top, dialog)
            verify(dialog.visible)
            second.destroy()
        }

        // An overlay of the window's own (the media viewer) closed: the
        // focus goes back into the scope it was taken from, or to the
        // fallback when that item went away or was turned off.
        function test_anOverlayGivesTheFocusBackOrToTheFallback_data() {
            return [
                { tag: "shown", change: function () {}, expected: nested },
                { tag: "hidden", change: function () { nested.visible = false }, expected: fallback },
                { tag: "disabled", change: function () { nested.enabled = false }, expected: fallback },
            ]
        }
        function test_anOverlayGivesTheFocusBackOrToTheFallback(data) {
            nested.forceActiveFocus(Qt.MouseFocusReason)
            DialogStack.push(overlay)
            overlay.forceActiveFocus()
            data.change()
            DialogStack.remove(overlay, fallback)
            const nestedTook = nested.activeFocus
            nested.visible = true
            nested.enabled = true
            compare(DialogStack.count, 0)
            verify(data.expected.activeFocus, data.tag)
            compare(nestedTook, data.expected === nested, data.tag)
        }
    }
    FocusScope {
        x: 300; y: 20; width: 200; height: 40
        TextArea { id: nested; anchors.fill: parent }
    }
    FocusScope { id: overlay; x: 300; y: 80; width: 100; height: 40 }
    Button { id: fallback; x: 20; y: 140; text: "Fallback" }
    Component { id: secondDialog; SimpleDialog { title: "Second"; text: "On top" } }
}
