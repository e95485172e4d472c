import QtQuick 2.15
import QtTest 1.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// Buttons as a keyboard user and a reader of their labels meet them.
Item {
    id: root
    width: 600; height: 400

    Row {
        Button { id: plain; text: "Cancel" }
        Button { id: withIcon; text: "Attach"; iconName: "attach_20"; flat: true }
        Button { id: primary; text: "Send"; highlighted: true }
    }
    ItemDelegate { id: chatRow; y: 80; width: 200; text: "Bob" }
    SignalSpy { id: clicks; signalName: "clicked" }

    TestCase {
        name: "Buttons"
        when: windowShown

        function labelOf(button) {
            return findChild(button.contentItem, "buttonLabel")
        }

        function test_labelsAreNotCut_data() {
            return [{ tag: "plain", button: plain }, { tag: "icon", button: withIcon }, { tag: "primary", button: primary }]
        }
        function test_labelsAreNotCut(data) {
            const label = labelOf(data.button)
            verify(label)
            compare(label.truncated, false)
            verify(data.button.width >= label.implicitWidth + data.button.leftPadding + data.button.rightPadding)
        }

        function test_enterAndSpaceClick_data() {
            return [{ tag: "button", control: primary }, { tag: "row of a list", control: chatRow }]
        }
        function test_enterAndSpaceClick(data) {
            clicks.target = data.control
            clicks.clear()
            data.control.forceActiveFocus(Qt.TabFocusReason)
            verify(data.control.visualFocus)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            keyClick(Qt.Key_Space)
            compare(clicks.count, 3)
        }

        function test_accessibleNameIsTheLabel() {
            compare(primary.Accessible.name, "Send")
            compare(primary.Accessible.role, Accessible.Button)
        }
    }
}
