import QtQuick 2.15
import QtTest 1.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0
import "qrc:/qml/imports/com/desktop/common/Initials.js" as Initials
import "../../../../qml/MainWindow"

// An avatar without a picture shows the initials of the name: the first
// letter of each word, upper-cased, two at most.
Item {
    width: 200; height: 200
    Avatar { id: avatar }
    ListAvatar { id: listAvatar; x: 100 }

    TestCase {
        name: "Avatar"
        when: windowShown

        function test_initialsOfTheName_data() {
            return [
                { tag: "two words", name: "John Doe", initials: "JD" },
                { tag: "spaces around and between", name: "  john    doe  ", initials: "JD" },
                { tag: "one word", name: "john", initials: "J" },
                { tag: "three words keep two", name: "Anna Maria Schmidt", initials: "AM" },
                // A letter with its combining mark already counts two.
                { tag: "combining mark stays", name: "e\u0301mile zola", initials: "E\u0301" },
                { tag: "combining mark, one word", name: "e\u0301mile", initials: "E\u0301" },
                { tag: "cyrillic", name: "чен вэй", initials: "ЧВ" },
                { tag: "surrogate pair", name: "\ud835\udc00lpha beta", initials: "\ud835\udc00" },
                { tag: "empty", name: "", initials: "" },
                { tag: "blank", name: "   ", initials: "" }
            ]
        }
        function test_initialsOfTheName(data) {
            avatar.name = data.name
            avatar.source = ""
            compare(avatar.initials, data.initials)
            const shown = findChild(avatar, "avatarInitials")
            compare(shown.text, data.initials)
            verify(findChild(avatar, "avatarPlaceholder").visible)
        }

        function test_maxCountZeroGivesOneLetterPerWord() {
            compare(Initials.getInitialLetters("anna maria schmidt", 0), "AMS")
            compare(Initials.getInitialLetters("anna maria schmidt", 1), "A")
        }

        // The name's stable index 1 … 8 (the byte sum, bytes from 0x80
        // counting negative, modulo 8, plus 1) picks "other-1" … "other-8",
        // the same in both avatar components.
        function test_placeholderColourFollowsTheName_data() {
            return [
                { tag: "abc", name: "abc", colour: 7 },
                { tag: "Ann", name: "Ann", colour: 6 },
                { tag: "last colour reached", name: "g", colour: 8 },
                { tag: "first colour", name: "h", colour: 1 },
                { tag: "bytes above 0x7f", name: "\u00e9", colour: 5 },
                { tag: "empty", name: "", colour: 1 }
            ]
        }
        function test_placeholderColourFollowsTheName(data) {
            avatar.name = data.name
            avatar.source = ""
            listAvatar.name = data.name
            const expected = ColorScheme.color("other-" + data.colour)
            compare(findChild(avatar, "avatarPlaceholder").color, expected)
            compare(listAvatar.color, expected)
        }
    }
}
