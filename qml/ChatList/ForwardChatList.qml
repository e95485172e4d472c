import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// The chats a forward dialog offers, from a chat list model. The keys go to
// the first chat once the rows are there: Enter picks it, Tab the next.
ListView {
    id: chats
    // Each row's objectName is this followed by the chat's name.
    property string rowNamePrefix: ""
    signal chatChosen(var chatId)
    clip: true
    // The first chat, once the rows are there, not the row of no chat; set
    // once, so that new rows leave the choice where it is.
    onCountChanged: {
        if (currentIndex < 1 && count > 1)
            currentIndex = 1
    }
    Keys.onUpPressed: {
        if (currentIndex > 1)
            decrementCurrentIndex()
    }
    ScrollBar.vertical: ScrollBar {}
    Accessible.role: Accessible.List
    delegate: ItemDelegate {
        objectName: chats.rowNamePrefix + (model.chatName || "")
        width: ListView.view.width
        // Row 0 of the chat list stands for no chat: no row to choose, nor
        // one to hold the keys while the chats are still coming (a Space
        // there would close the dialog forwarding nothing).
        visible: index > 0
        enabled: index > 0
        height: index > 0 ? implicitHeight : 0
        text: model.chatName || ""
        Accessible.name: text
        // The row Enter picks is shown, however the keys came to it.
        highlighted: activeFocus
        onClicked: chats.chatChosen(model.chatId)
    }
}
