import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import com.desktop.common 1.0
import "../../../../qml/ChatsPanel"
import "../../../../qml/ContactsPanel"
import "../../../../qml/ChatList"

// Names in the rows of the lists are other people's text in any script: a
// right-to-left name starts beside its avatar as any other, and a long name
// ends in an ellipsis inside its row.
Item {
    id: root
    width: 400; height: 400
    readonly property string rtlName: "\u05d1\u05d5\u05d1 \u05db\u05d4\u05df"
    readonly property string longName: "Alexandrina Montgomery-Featherstonehaugh Wolkenkratzer"

    Component { id: chatRow; ChatListDelegate { width: 360; chatName: root.rtlName; sender: root.rtlName; preview: root.rtlName; time: "10:32" } }
    Component { id: contactRow; ContactListDelegate { width: 360; name: root.rtlName; detail: root.rtlName } }
    Component { id: listRow; ListDelegate { width: 360; title: root.rtlName; subtitle: root.rtlName } }
    ListModel { id: people; ListElement { contactId: 7; contactName: "Alexandrina Montgomery-Featherstonehaugh Wolkenkratzer"; contactAvatarUrl: "" } }
    MentionSuggestions { id: mentions; width: 320 }

    TestCase {
        name: "RowNames"
        when: windowShown

        // The visible texts of the item that show the text.
        function textsShowing(item, text) {
            let found = []
            if (item.text !== undefined && item.effectiveHorizontalAlignment !== undefined && item.visible
                    && String(item.text).indexOf(text) >= 0)
                found.push(item)
            for (let i = 0; i < item.children.length; ++i)
                found = found.concat(textsShowing(item.children[i], text))
            return found
        }

        function test_aRightToLeftNameStartsBesideTheAvatar_data() {
            return [{ tag: "chat row", row: chatRow }, { tag: "contact row", row: contactRow }, { tag: "list row", row: listRow }]
        }

        function test_aRightToLeftNameStartsBesideTheAvatar(data) {
            const row = createTemporaryObject(data.row, root)
            waitForRendering(row)
            const texts = textsShowing(row, root.rtlName)
            verify(texts.length >= 2, "texts found: " + texts.length)
            for (let i = 0; i < texts.length; ++i)
                compare(texts[i].effectiveHorizontalAlignment, Text.AlignLeft, "text " + i + " flushed right")
        }

        function test_aLongNameIsElidedInsideTheMentionPopup() {
            mentions.show(people)
            tryCompare(mentions, "opened", true)
            const name = findChild(mentions.contentItem, "mentionName")
            verify(name !== null)
            waitForRendering(name)
            verify(name.truncated, "the name is not elided")
            const popupItem = mentions.contentItem.parent
            const right = name.mapToItem(popupItem, name.width, 0).x
            verify(right <= popupItem.width - mentions.padding + 0.5, "the name runs to " + right)
            mentions.close()
        }
    }
}
