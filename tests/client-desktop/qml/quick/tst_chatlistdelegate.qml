import QtQuick 2.15
import QtTest 1.15
import "../../../../qml/ChatsPanel"

// A chat row keeps its title on the row whether or not it has a second line,
// also when the second line comes or goes after the row was made.
Item {
    width: 360; height: 200
    ChatListDelegate { id: row; width: parent.width; chatName: "Crew"; time: "10:32" }
    Component {
        id: withPreview
        ChatListDelegate { width: 360; chatName: "Crew"; sender: "Bob"; preview: "Bob joined the group" }
    }

    TestCase {
        name: "ChatListDelegate"
        when: windowShown

        function titleOf() { return findChild(row, "chatTitle") }
        function subtitleOf() { return findChild(row, "chatSubtitle") }
        function centreOf(item) { return item.mapToItem(row, 0, item.height / 2).y }

        function test_aRowMadeWithASecondLineShowsItsTitleAboveIt() {
            const made = createTemporaryObject(withPreview, parent)
            waitForRendering(made)
            const title = findChild(made, "chatTitle")
            const top = title.mapToItem(made, 0, 0).y
            verify(title.height > 0)
            verify(top >= 0 && top + title.height <= made.height / 2 + 1, "title at " + top)
        }

        // An own last message that did not go out: its mark sits between
        // the other marks and the time, none over another or the title,
        // with and without a time.
        function test_theNotSentMarkTakesItsOwnPlaceAmongTheMarks() {
            const made = createTemporaryObject(withPreview, parent,
                                               { pinned: true, muted: true, deliveryStatus: 5, time: "10:32" })
            waitForRendering(made)
            const right = function (item) { return item.mapToItem(made, 0, 0).x + item.width }
            const left = function (item) { return item.mapToItem(made, 0, 0).x }
            const mute = findChild(made, "mutedMark")
            const mark = findChild(made, "notSentMark")
            const time = findChild(made, "chatTime")
            verify(mark.visible)
            verify(mark.width > 0)
            verify(right(mute) < left(mark), "mute " + right(mute) + " mark " + left(mark))
            verify(right(mark) < left(time), "mark " + right(mark) + " time " + left(time))
            verify(right(time) <= made.width)
            const title = findChild(made, "chatTitle")
            verify(right(title) <= left(mute.parent), "title " + right(title) + " marks " + left(mute.parent))
            made.time = ""
            waitForRendering(made)
            verify(right(mark) <= made.width)
            verify(right(mute) < left(mark))
            verify(right(title) <= left(mute.parent))
            made.deliveryStatus = 1
            waitForRendering(made)
            verify(!mark.visible)
        }

        // What a reader hears of a row: the name, what is marked on it, the
        // second line.
        function test_theRowsNameTellsItsMarks_data() {
            return [
                { tag: "mentioned", props: { mentionCount: 1, unreadCount: 0 },
                  name: "Crew, you were mentioned, Bob: Bob joined the group" },
                { tag: "muted and mentioned", props: { mentionCount: 2, unreadCount: 0, muted: true },
                  name: "Crew, you were mentioned, muted, Bob: Bob joined the group" },
                { tag: "not sent", props: { deliveryStatus: 5 }, name: "Crew, Bob: Bob joined the group, not sent" },
            ]
        }
        function test_theRowsNameTellsItsMarks(data) {
            const made = createTemporaryObject(withPreview, parent, data.props)
            compare(made.Accessible.name, data.name)
        }

        function test_titleAloneIsCentred() {
            row.preview = ""
            waitForRendering(row)
            const title = titleOf()
            verify(title.height > 0)
            fuzzyCompare(centreOf(title), row.height / 2, 1)
        }

        function test_titleStaysAboveTheSecondLineWhenItArrivesAndGoes() {
            row.preview = ""
            row.sender = ""
            waitForRendering(row)
            row.sender = "Bob"
            row.preview = "Bob joined the group"
            waitForRendering(row)
            const title = titleOf()
            const subtitle = subtitleOf()
            const top = title.mapToItem(row, 0, 0).y
            verify(top >= 0, "title above the row: " + top)
            verify(top + title.height <= row.height / 2 + 1, "title reaches into the second line")
            verify(subtitle.mapToItem(row, 0, 0).y >= top + title.height, "second line over the title")
            compare(title.text, "Crew")
            row.preview = ""
            row.sender = ""
            waitForRendering(row)
            fuzzyCompare(centreOf(title), row.height / 2, 1)
        }
    }
}
