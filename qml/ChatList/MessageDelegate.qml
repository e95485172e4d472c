import QtQuick 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0
import "."
import "../Call"

// A row of the conversation: the delegate of its entry type, grouped with
// the message above it when both come from the same sender on the same day.
Item {
    id: row
    property string chatName: ""
    property var chatId: 0
    // The row above: its sender and type (0 when it is no message).
    property var previousSender: 0
    property int previousType: 0
    property bool selectionMode: false
    property bool selected: false
    property bool highlighted: false
    objectName: "conversationRow"
    // The row the list's arrow keys are on, while the list has the keys.
    property bool keyCurrent: false
    // Its controls are in the Tab chain only while the keys are in the list
    // and on this row: Tab goes from the list into them, and Shift+Tab from
    // below comes to the list itself. The row too, for Shift+Tab from its
    // controls back to it (the list, holding the keys, is passed by). An
    // item that holds the keys stays in the chain until it lets them go: it
    // cannot leave it before (the view makes the next row current first).
    readonly property bool controlsOnTab: ListView.isCurrentItem && ListView.view !== null && ListView.view.activeFocus
    activeFocusOnTab: controlsOnTab || activeFocus
    // The own sender's name in a group is "You"; the others' names come from
    // the conversation.
    property var senderName: function (senderId) { return row.chatName }
    signal replyQuoteClicked(var messageId)
    signal menuRequested(var messageId, Item item, real x, real y)
    signal selectionToggled(var messageId)
    signal attachmentClicked(var messageId)
    // "Retry" under an own message that was not sent, whatever its kind.
    signal retryRequested(var messageId)
    signal attachmentSaveRequested(var messageId, string fileName)
    signal imageOpenRequested(var messageId, url imageUrl, size imageSize)
    signal voicePlay(var messageId, url voiceUrl)
    signal voicePause(var messageId, url voiceUrl)
    signal voiceResume(var messageId, url voiceUrl)
    signal voiceSeek(real percent)

    readonly property int entryType: model.type !== undefined ? model.type : 0
    readonly property var messageId: model.identificator
    readonly property var content: model.content || {}
    readonly property bool own: model.direction === 2
    // Markers, notices and calls break a group.
    readonly property bool previousInBubble: previousType > 0 && previousType < 14 && previousType !== 4 && previousType !== 8
    readonly property bool firstInGroup: !previousInBubble || String(previousSender) !== String(model.senderIdentificator)
    // Wholly inside the list's viewport, to the pixel: the list stops at
    // whole pixels while a row may end between two.
    readonly property bool inView: ListView.view !== null && Math.round(y) >= Math.round(ListView.view.contentY)
                                   && Math.round(y + height) <= Math.round(ListView.view.contentY + ListView.view.height)
    // Markers (dates, the unread line) and calls have no menu. The arrow
    // keys stop at messages and calls (a call's entry takes the keys no
    // other way) and pass markers and notices by.
    readonly property bool hasMenu: loader.item !== null && loader.item.maxBubbleWidth !== undefined
    readonly property bool keyStop: hasMenu || (entryType === 8 && loader.item !== null)
    function openMenu() { if (hasMenu) loader.item.openMenu() }
    // Enter: what a click on the message does; in selection mode it selects,
    // and a call, which is not selected, calls nobody then.
    function activate() { if (keyStop) loader.item.activate() }
    // The keys land on the row: it tells what it shows (a call's "call
    // again" too).
    Accessible.role: Accessible.ListItem
    Accessible.name: loader.item ? loader.item.Accessible.name : ""
    implicitHeight: loader.item ? loader.item.implicitHeight : 0
    height: implicitHeight

    // The values of MessageEntry.Type.
    readonly property var componentByType: ({
        1: textComponent, 2: previewComponent, 3: fileComponent, 4: serviceComponent,
        5: captchaComponent, 6: miniBubbleComponent, 7: imageComponent, 8: callComponent,
        9: voiceComponent, 10: contactComponent, 11: deletedComponent, 15: dateComponent,
        16: unreadComponent
    })

    Loader {
        id: loader
        width: parent.width
        // Type 0: the entry is not in the repository's cache yet; its row
        // repaints when it is.
        sourceComponent: row.entryType === 0 ? null : (row.componentByType[row.entryType] || unsupportedComponent)
        // Every bubble gets what the rows share.
        onLoaded: if (item.maxBubbleWidth !== undefined) row.bind(item)
    }

    // What every bubble shares.
    function bind(bubble) {
        bubble.messageId = Qt.binding(function () { return row.messageId })
        bubble.own = Qt.binding(function () { return row.own })
        bubble.firstInGroup = Qt.binding(function () { return row.firstInGroup })
        bubble.author = Qt.binding(function () { return row.own ? qsTr("You") : row.senderName(model.senderIdentificator) })
        bubble.time = Qt.binding(function () { return model.dateTime ? FormatUtils.formatTime(model.dateTime) : "" })
        bubble.deliveryStatus = Qt.binding(function () { return model.deliveryStatus || 0 })
        bubble.edited = Qt.binding(function () { return !!model.edited })
        bubble.forwarded = Qt.binding(function () { return !!model.forwarded })
        bubble.replyMessageId = Qt.binding(function () { return Number(model.replyMessageId || 0) })
        bubble.replyText = Qt.binding(function () { return model.replyText || "" })
        bubble.replySender = Qt.binding(function () { return model.replySender || "" })
        bubble.selectionMode = Qt.binding(function () { return row.selectionMode })
        bubble.selected = Qt.binding(function () { return row.selected })
        bubble.highlighted = Qt.binding(function () { return row.highlighted })
        bubble.inView = Qt.binding(function () { return row.inView })
        bubble.keyCurrent = Qt.binding(function () { return row.keyCurrent })
        bubble.controlsOnTab = Qt.binding(function () { return row.controlsOnTab })
        bubble.replyQuoteClicked.connect(function () { row.replyQuoteClicked(model.replyMessageId) })
        bubble.menuRequested.connect(function (x, y) { row.menuRequested(row.messageId, bubble, x, y) })
        bubble.selectionToggled.connect(function () { row.selectionToggled(row.messageId) })
        bubble.retryRequested.connect(function () { row.retryRequested(row.messageId) })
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
        CallEntryDelegate {
            chatId: row.chatId
            selectionMode: row.selectionMode
            keyCurrent: row.keyCurrent
            activeFocusOnTab: row.controlsOnTab || activeFocus
            content: model.content || ({})
            time: model.dateTime ? FormatUtils.formatTime(model.dateTime) : ""
        }
    }
    Component {
        id: textComponent
        TextMessageDelegate {
            html: row.content.text || ""
            text: row.content.textOriginal || ""
        }
    }
    Component {
        id: previewComponent
        LinkPreviewDelegate {
            html: row.content.text || ""
            text: row.content.textOriginal || ""
            url: row.content.url || ""
            title: row.content.title || ""
            description: row.content.descriptionText || ""
            thumbnailUrl: row.content.thumbnailUrl || ""
        }
    }
    Component {
        id: miniBubbleComponent
        MiniBubbleDelegate {
            html: row.content.text || ""
            text: row.content.textOriginal || ""
            avatarUrl: row.content.avatarUrl || ""
            shortUrl: row.content.shortUrl || ""
            internalUrl: row.content.internalUrl || ""
            chatDisplayName: row.content.chatDisplayName || ""
        }
    }
    Component {
        id: fileComponent
        FileMessageDelegate {
            fileName: row.content.fileName || ""
            fileSize: row.content.fileSize || 0
            contentState: row.content.fileContentState || 0
            progress: row.content.fileProgress || 0
            onOpenRequested: row.attachmentClicked(row.messageId)
            onTransferRequested: row.attachmentClicked(row.messageId)
            onSaveRequested: row.attachmentSaveRequested(row.messageId, fileName)
        }
    }
    Component {
        id: imageComponent
        ImageMessageDelegate {
            imageUrl: row.content.imageUrl || ""
            thumbnailUrl: row.content.thumbnailUrl || ""
            contentState: row.content.fileContentState || 0
            progress: row.content.fileProgress || 0
            imageSize: model.imageSize && model.imageSize.width > 0 ? model.imageSize : Qt.size(406, 250)
            html: row.content.text || ""
            text: row.content.textPreview || ""
            onOpenRequested: row.imageOpenRequested(row.messageId, imageUrl, imageSize)
            onTransferRequested: row.attachmentClicked(row.messageId)
        }
    }
    Component {
        id: voiceComponent
        VoiceMessageDelegate {
            levels: row.content.levels || []
            voiceUrl: row.content.voiceUrl || ""
            duration: row.content.duration || 0
            playbackProgress: row.content.playbackProgress || 0
            playState: row.content.state !== undefined ? row.content.state : 1
            contentState: row.content.fileContentState || 0
            progress: row.content.fileProgress || 0
            onPlayRequested: row.voicePlay(row.messageId, voiceUrl)
            onPauseRequested: row.voicePause(row.messageId, voiceUrl)
            onResumeRequested: row.voiceResume(row.messageId, voiceUrl)
            onSeekRequested: function (percent) { row.voiceSeek(percent) }
            onTransferRequested: row.attachmentClicked(row.messageId)
        }
    }
    Component {
        id: contactComponent
        ContactMessageDelegate {
            sharedContactId: row.content.sharedContactId || 0
        }
    }
    Component {
        id: captchaComponent
        CaptchaMessageDelegate {
            imageUrl: row.content.imageUrl || ""
            text: row.content.text || ""
        }
    }
    Component {
        id: deletedComponent
        DeletedMessageDelegate {
            text: row.content.text || qsTr("This message was deleted")
        }
    }
    Component {
        id: unsupportedComponent
        DeletedMessageDelegate {
            objectName: "unsupportedMessage:" + messageId
            text: row.content.text || qsTr("Unsupported message")
        }
    }
    Component {
        id: serviceComponent
        ServiceMessageDelegate {
            messageId: row.messageId
            html: row.content.serviceMessage || row.content.text || ""
        }
    }
}
