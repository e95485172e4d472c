import QtQuick 2.15
import QtTest 1.15
import com.desktop.common 1.0

// The picker narrows its list as the user types a name or a code.
Item {
    width: 400; height: 400
    CountryCodePicker { id: picker; anchors.fill: parent }
    SignalSpy { id: picked; target: picker; signalName: "picked" }

    TestCase {
        name: "CountryCodePicker"
        when: windowShown

        function search() { return findChild(picker, "countrySearch") }
        function list() { return findChild(picker, "countryList") }

        function type(text) {
            for (const ch of text)
                keyClick(ch)
        }

        function init() {
            search().text = ""
            picked.clear()
            search().forceActiveFocus()
        }

        function test_filtersAsTyped_data() {
            return [
                { tag: "name prefix", typed: "ger", names: ["Germany"] },
                { tag: "inside a name", typed: "land", names: ["Finland", "Ireland", "Netherlands", "Poland", "Switzerland"] },
                { tag: "code with plus", typed: "+7", names: ["Kazakhstan", "Russia"] },
                { tag: "code prefix", typed: "35", names: ["Finland", "Ireland", "Portugal"] },
                { tag: "nothing matches", typed: "zz", names: [] }
            ]
        }
        function test_filtersAsTyped(data) {
            type(data.typed)
            compare(search().text, data.typed)
            tryCompare(picker, "count", data.names.length)
            const shown = picker.filtered.map(function (e) { return e.name })
            compare(shown, data.names)
        }

        function test_clearingShowsAllAgain() {
            const all = picker.count
            verify(all > 30)
            type("ger")
            tryCompare(picker, "count", 1)
            keyClick(Qt.Key_Escape)
            compare(search().text, "")
            tryCompare(picker, "count", all)
        }

        function test_enterPicksTheFirstMatch() {
            type("germ")
            tryCompare(picker, "count", 1)
            keyClick(Qt.Key_Return)
            compare(picked.count, 1)
            compare(picked.signalArguments[0][0], "DE")
            compare(picked.signalArguments[0][1], "49")
            compare(picker.selectedCode, "49")
        }
    }
}
