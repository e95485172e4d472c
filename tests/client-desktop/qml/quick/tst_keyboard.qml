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
    // Settings save on toggled or clicked, so Return has to give the signals
    // Space gives, not only the look.
    Column {
        y: 200
        Switch { id: plainSwitch; text: "Switch" }
        SwitchDelegate { id: switchRow; text: "Switch row" }
        CheckDelegate { id: checkRow; text: "Check row" }
        ButtonGroup { id: pair }
        RadioButton { id: radio; text: "Radio"; ButtonGroup.group: pair }
        RadioDelegate { id: radioRow; text: "Radio row"; ButtonGroup.group: pair }
    }
    SignalSpy { id: toggles; signalName: "toggled" }
    SignalSpy { id: clicks; signalName: "clicked" }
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

        function test_returnGivesTheSignalsOfSpace_data() {
            return [
                { tag: "check box", control: remember },
                { tag: "switch", control: plainSwitch },
                { tag: "switch row", control: switchRow },
                { tag: "check row", control: checkRow },
                { tag: "radio button", control: radio },
                { tag: "radio row", control: radioRow },
            ]
        }

        function test_returnGivesTheSignalsOfSpace(data) {
            const control = data.control
            const isRadio = control === radio || control === radioRow
            toggles.target = control
            clicks.target = control
            for (const key of [Qt.Key_Space, Qt.Key_Return]) {
                const name = key === Qt.Key_Space ? "Space" : "Return"
                control.checked = false
                if (isRadio)
                    (control === radio ? radioRow : radio).checked = true
                control.forceActiveFocus(Qt.TabFocusReason)
                toggles.clear()
                clicks.clear()
                keyClick(key)
                verify(control.checked, name)
                compare(toggles.count, 1, name + " toggled")
                compare(clicks.count, 1, name + " clicked")
                // Again: a check box and a switch go back, a radio stays as
                // chosen and toggles nothing, and either is a click.
                keyClick(key)
                compare(control.checked, isRadio, name + " again")
                compare(toggles.count, isRadio ? 1 : 2, name + " toggled again")
                compare(clicks.count, 2, name + " clicked again")
            }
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
