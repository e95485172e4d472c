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
