import QtQuick 2.15
import QtTest 1.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0

// A form as a keyboard user goes through it: Tab in reading order, Space and
// Enter act on the focused control, and the focus shows.
Item {
    width: 400; height: 400
    ColumnLayout {
        EntryField { id: name; label: "Name"; Layout.preferredWidth: 240 }
        PasswordField { id: password; Layout.preferredWidth: 240 }
        CheckBox { id: remember; text: "Remember me" }
        Switch { id: notify; text: "Notify" }
        Button { id: submit; text: "Sign in"; highlighted: true }
    }
    SignalSpy { id: submits; target: submit; signalName: "clicked" }

    TestCase {
        name: "Keyboard"
        when: windowShown

        function test_tabGoesInReadingOrder() {
            name.field.forceActiveFocus(Qt.TabFocusReason)
            const reveal = findChild(password, "passwordReveal")
            const order = [password, reveal, remember, notify, submit]
            for (const item of order) {
                keyClick(Qt.Key_Tab)
                verify(item.activeFocus, item.toString())
            }
            keyClick(Qt.Key_Backtab)
            verify(notify.activeFocus)
            verify(notify.visualFocus)
        }

        function test_spaceAndEnterAct() {
            remember.checked = false
            remember.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            verify(remember.checked)
            keyClick(Qt.Key_Return)
            verify(!remember.checked)

            notify.checked = false
            notify.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            verify(notify.checked)

            submits.clear()
            submit.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            compare(submits.count, 1)
        }

        function test_revealShowsThePassword() {
            password.text = "secret"
            compare(password.echoMode, TextInput.Password)
            const reveal = findChild(password, "passwordReveal")
            compare(reveal.Accessible.name, "Show password")
            mouseClick(reveal)
            compare(password.echoMode, TextInput.Normal)
            compare(reveal.Accessible.name, "Hide password")
        }

        function test_keysOnTheEyeLeaveThePasswordAlone() {
            password.text = "secret"
            password.revealed = false
            const reveal = findChild(password, "passwordReveal")
            password.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Tab)
            verify(reveal.activeFocus)
            keyClick(Qt.Key_X)
            compare(password.text, "secret")
            keyClick(Qt.Key_Backspace)
            compare(password.text, "secret")
            keyClick(Qt.Key_Space)
            compare(password.echoMode, TextInput.Normal)
            keyClick(Qt.Key_Tab)
            verify(remember.activeFocus)
            password.revealed = false
        }

        function test_fieldNamedByItsLabel() {
            compare(name.field.Accessible.name, "Name")
            name.errorText = "Required"
            verify(name.field.error)
            compare(name.field.Accessible.description, "Required")
        }
    }
}
