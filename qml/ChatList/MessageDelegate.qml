import QtQuick 2.15
import com.desktop.controls 1.0
import "."
import "../Call"

// A row of the conversation: the delegate of its entry type.
Item {
    id: row
    property string chatName: ""
    property int previousDirection: 0
    readonly property int entryType: model.type !== undefined ? model.type : 0
    implicitHeight: loader.item ? loader.item.implicitHeight : 0
    height: implicitHeight

    // The values of MessageEntry.Type.
    readonly property var textTypes: [1, 2]
    readonly property int dateType: 15
    readonly property int unreadType: 16
    readonly property int callType: 8

    Loader {
        id: loader
        width: parent.width
        sourceComponent: row.entryType === row.dateType ? dateComponent
                       : row.entryType === row.unreadType ? unreadComponent
                       : row.entryType === row.callType ? callComponent
                       : row.entryType !== 0 ? textComponent : null
    }
    Component {
        id: dateComponent
        DateDelegate { date: model.date }
    }
    Component {
        id: unreadComponent
        UnreadDelegate {}
    }
    Component {
        id: callComponent
        // The conversation's chat: the list's own item holds it.
        CallEntryDelegate {
            chatId: row.ListView.view && row.ListView.view.parent ? row.ListView.view.parent.chatId : 0
            content: model.content || ({})
            time: model.dateTime ? Qt.formatTime(model.dateTime, "hh:mm") : ""
        }
    }
    Component {
        id: textComponent
        TextMessageDelegate {
            own: model.direction === 2
            firstInGroup: row.previousDirection !== model.direction
            author: own ? qsTr("You") : row.chatName
            text: row.textTypes.indexOf(row.entryType) >= 0
                  ? ((model.content || {}).textOriginal || (model.content || {}).text || "")
                  : ((model.content || {}).text || qsTr("Unsupported message"))
            time: model.dateTime ? Qt.formatTime(model.dateTime, "hh:mm") : ""
            deliveryStatus: model.deliveryStatus || 0
            edited: !!model.edited
        }
    }
}
