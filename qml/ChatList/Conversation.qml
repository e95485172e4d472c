import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0
import com.desktop.project 1.0
import com.desktop.project.models 1.0
import Qt.labs.platform 1.1 as Platform
import "."
import "../DragAndDrop"
import "../ChatFiles"
// The objects made when first asked for.
import "../MainWindow" as MainWindow

// One open chat: its messages, oldest on top, and the editor below them.
// It opens at the first unread message (or the newest), grows by pages at
// either end without moving what is shown, and stays at the newest message
// only while it is shown.
Item {
    id: conversation
    property var chatId: 0
    // The name its one-to-one messages are signed with.
    property string chatName: ""
    readonly property alias presenter: presenter
    readonly property alias messageList: list
    readonly property bool selectionMode: presenter.selectedMessages.length > 0
    // Esc leaves the selection wherever the keys are in the conversation
    // (the editor's reply or edit, cancelled by Esc first, takes it before).
    Keys.onEscapePressed: function (event) {
        event.accepted = selectionMode
        if (selectionMode)
            endSelection()
    }
    // The bar goes with the selection and would take the keys of its button
    // with it, to no item at all: they go to the messages first, with the
    // ring they came with.
    // fromBar: a button of the bar had them as it opened what ends the
    // selection, and they come back to it with its window.
    function endSelection(fromBar) {
        if (fromBar === true || (selectionActions.item && selectionActions.item.activeFocus))
            list.forceActiveFocus(Qt.TabFocusReason)
        presenter.clearSelectedMessages()
    }
    // A message asked for from outside (a search result): the list goes to
    // it, whether the chat was open already or opens for it.
    property var shownMessageId: 0
    onShownMessageIdChanged: showAsked()
    Component.onCompleted: showAsked()
    function showAsked() {
        if (shownMessageId === undefined || String(shownMessageId) === "0")
            return
        // Centred and marked like a quoted message, even right below the
        // unread row.
        list.jumped = true
        messageModel.showMessage(shownMessageId)
    }

    ChatPresenter {
        id: presenter
        chatId: conversation.chatId
        onChatActionError: function (errorMessage) { conversation.showNotice(errorMessage) }
        onMessageForwardResultNotification: function (text) { if (text !== "") conversation.showNotice(text) }
    }
    // A group's messages are signed with their senders' names, a one-to-one
    // chat's with the chat's name.
    readonly property bool group: presenter.chatType === 1 || presenter.chatType === 3
    property var memberNames: ({})
    function readMemberNames() {
        const members = presenter.chatMembers
        const names = {}
        for (let row = 0; members && row < members.rowCount(); ++row) {
            const index = members.index(row, 0)
            names[String(members.data(index, ContactListModelRoles.ContactIdRole))] =
                members.data(index, ContactListModelRoles.NameRole) || ""
        }
        memberNames = names
    }
    // Who is no member any more (left or removed) still signs what they
    // wrote: their name comes from their contact.
    ContactDetailsPresenterList { id: formerMembers }
    function senderName(senderId) {
        if (!group)
            return chatName
        const name = memberNames[String(senderId)] || ""
        if (name !== "" || !senderId || String(senderId) === "0")
            return name
        const sender = formerMembers.ensurePresenterForId(senderId)
        return sender ? sender.displayName : ""
    }
    onGroupChanged: if (group) readMemberNames()
    Connections {
        target: conversation.group ? presenter.chatMembers : null
        function onRowsInserted() { conversation.readMemberNames() }
        function onRowsRemoved() { conversation.readMemberNames() }
        function onModelReset() { conversation.readMemberNames() }
        function onDataChanged() { conversation.readMemberNames() }
    }
    ChatMessageModel {
        id: messageModel
        objectName: "chatMessageModel"
        fetchPortion: 50
        // The list's height, also while it has none yet.
        prefetchPortion: Math.max(1, Math.ceil(editor.y / 48))
        // Rows far from the view are released and fetched again when
        // scrolled back to: a long history costs no more than this window.
        windowLimit: 300
        chatId: conversation.chatId
        onCenterViewOnMessage: function (messageId) { conversation.centerOn(messageId) }
    }

    // A message the list goes to: the first unread at the top of the view,
    // any other in the middle, marked for a moment.
    property var highlightedId: 0
    function centerOn(messageId) {
        const row = messageModel.getMessageIndex(messageId)
        if (row < 0)
            return
        list.atEnd = false
        const unreadAbove = row > 0 && messageModel.data(messageModel.index(row - 1, 0), ChatMessageModel.Type) === 16
        if (unreadAbove && highlightedId === 0 && !list.jumped) {
            list.showRow(row - 1, ListView.Beginning)
        } else {
            list.showRow(row, ListView.Center)
            highlightedId = messageId
            highlightTimer.restart()
        }
        list.jumped = true
        // A chat shown whole down to its newest message is at its end: what
        // comes next joins the view, as in a chat opened without unread ones.
        list.updateAtEnd()
        readTimer.restart()
    }
    Timer {
        id: highlightTimer
        interval: 1500
        onTriggered: conversation.highlightedId = 0
    }

    function messageAt(row, role) {
        return messageModel.data(messageModel.index(row, 0), role)
    }
    function showNotice(text) {
        notice.text = text
        notice.visible = true
        noticeTimer.restart()
    }

    ListView {
        id: list
        objectName: "messageList"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        // Without a height the list makes no rows where it stands: the first
        // page's rows are then made only where the list goes (its end, the
        // first unread message), not from its top first.
        height: placing ? 0 : editor.y
        clip: true
        model: messageModel
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: placing ? 0 : 800
        // Until the first page's rows are placed.
        property bool placing: true
        // The place the list last went to while placing, taken again at
        // its height.
        property int placedRow: -1
        property int placedMode: ListView.Beginning
        function place() {
            if (!placing)
                return
            if (atEnd)
                stickToEnd()
            placing = false
            if (atEnd) {
                stickToEnd()
            } else if (placedRow >= 0 && placedRow < count) {
                showRow(placedRow, placedMode)
                updateAtEnd()
            }
        }
        // Reachable by Tab, for Ctrl+Home and Ctrl+End, and for the arrow
        // keys that go from message to message, the menu key that opens the
        // menu of the one they are on and Enter that does what a click on it
        // does. The keys start from a message in view: the view's own arrow
        // keys went to its current row, the first loaded one until then,
        // wherever the reader was. Tab goes on into the current message's
        // own controls, the only ones of the list in the Tab chain: the
        // others' came in the order their rows were made.
        activeFocusOnTab: true
        keyNavigationEnabled: false
        // Once another item of the window took the keys (by Tab, or by a
        // click, also while another window was the active one), they come
        // back by Tab to the current row itself, not to the control inside
        // it that had them last. Taken by another window or a popup, they
        // come back where they were.
        onActiveFocusChanged: {
            if (activeFocus)
                takeFocusedRow(true)
            else if (currentItem && Window.active && !inOverlay(Window.activeFocusItem))
                currentItem.focus = true
        }
        onFocusChanged: if (!focus && currentItem) currentItem.focus = true
        function inOverlay(item) {
            for (; item; item = item.parent) {
                if (item === Overlay.overlay)
                    return true
            }
            return false
        }
        // A control inside a message that takes the keys (a click on its
        // text, its save or play button) makes that message the current one:
        // the menu key, Enter and the arrows go from where the keys are.
        Connections {
            target: list.Window.window
            function onActiveFocusItemChanged() { if (list.activeFocus) list.takeFocusedRow(false) }
        }
        // `edge`: the list has just taken the keys.
        function takeFocusedRow(edge) {
            const focused = list.Window.activeFocusItem
            let item = focused
            while (item && item !== list && item.parent !== contentItem)
                item = item.parent
            if (item && item !== list && item !== focused) {
                const row = indexAt(item.x + item.width / 2, item.y + item.height / 2)
                if (row >= 0) {
                    if (row !== currentIndex)
                        keepFocusAt(row, focused)
                    return
                }
            }
            // Else a message in view, the newest one when the current row
            // is a date or a notice the keys pass by.
            if (edge && (!currentInView() || !(currentItem && currentItem.keyStop)))
                takeRowInView(-1)
        }
        // The view gives the keys to its current row and scrolls to it: the
        // control keeps them and the view stays, so that a press goes on
        // to its release where it began (a link in a text opens on release).
        function keepFocusAt(row, focused) {
            const y = contentY
            positioning = true
            currentIndex = row
            contentY = y
            positioning = false
            if (Window.activeFocusItem !== focused)
                focused.forceActiveFocus()
        }
        // In view at all, or shown whole, within the view's top part as high
        // as shown (its height unless given).
        function currentInView(shown, whole) {
            const item = currentItem
            const bottom = contentY + (shown === undefined ? height : shown)
            if (item === null)
                return false
            return whole ? item.y >= contentY && item.y + item.height <= bottom
                         : item.y + item.height > contentY && item.y < bottom
        }
        // The message the keys stop at nearest the view's top (step 1) or
        // bottom (step -1) edge.
        function takeRowInView(step) {
            // The edge may fall on a margin or between two rows.
            let row = -1
            for (let y = 1; row < 0 && y < height; y += Style.spacingSmall)
                row = indexAt(width / 2, step > 0 ? contentY + y : contentY + height - y)
            for (; row >= 0 && row < count; row += step) {
                const item = itemAtIndex(row)
                if (item && item.keyStop)
                    break
            }
            if (row >= 0 && row < count)
                takeRow(row)
        }
        // Shown whole where it fits.
        function takeRow(row) {
            cancelFlick()
            currentIndex = row
            showRow(row, ListView.Contain)
            updateAtEnd()
        }
        // The next message the keys stop at from the current one.
        function stepCurrent(step) {
            if (!currentInView()) {
                takeRowInView(-step)
                return
            }
            for (let row = currentIndex + step; row >= 0 && row < count; row += step) {
                let item = itemAtIndex(row)
                if (!item) {
                    showRow(row, ListView.Contain)
                    item = itemAtIndex(row)
                }
                if (item && item.keyStop) {
                    takeRow(row)
                    return
                }
            }
        }
        spacing: Style.spacingSmall
        topMargin: Style.spacing + (selectionBar.visible ? selectionBar.height : 0)
        bottomMargin: Style.spacing
        // Stays at the newest message while it is shown.
        property bool atEnd: true
        // Set once the list went to a message of its own accord.
        property bool jumped: false
        // Rows in the list, for tests: the first and last message ids.
        readonly property int rows: count
        // Set while the list moves itself, so that only the reader's moves
        // (wheel, drag, scroll bar, keys) decide whether it stays at the end.
        property bool positioning: false
        // The view's own move to its end stops at the last row, short of the
        // bottom margin, where atYEnd is not yet true: that is the end too.
        function updateAtEnd() {
            atEnd = (atYEnd || contentY + height >= originY + contentHeight - 1) && !messageModel.canFetchNext()
        }
        function stickToEnd() {
            if (!atEnd)
                return
            positioning = true
            positionViewAtEnd()
            positioning = false
        }
        function showRow(row, mode) {
            if (placing) {
                placedRow = row
                placedMode = mode
            }
            positioning = true
            positionViewAtIndex(row, mode)
            positioning = false
        }
        // Set while the oldest page is awaited: it is shown from its top.
        property bool toTop: false
        // The oldest message, straight from wherever the list is, without
        // the pages between.
        function showFirst() {
            // A flick still running would carry the new rows along.
            cancelFlick()
            atEnd = false
            if (!messageModel.canFetchPrevious()) {
                showRow(0, ListView.Beginning)
                return
            }
            toTop = true
            messageModel.showFirstMessage()
        }
        // The newest message, likewise.
        function showLast() {
            cancelFlick()
            atEnd = true
            if (messageModel.canFetchNext())
                messageModel.showLastMessage()
            else
                stickToEnd()
        }
        Keys.onPressed: function (event) {
            if (event.modifiers & Qt.ControlModifier && event.key === Qt.Key_Home) {
                showFirst()
                event.accepted = true
            } else if (event.modifiers & Qt.ControlModifier && event.key === Qt.Key_End) {
                showLast()
                event.accepted = true
            } else if ((event.key === Qt.Key_Up || event.key === Qt.Key_Down) && !(event.modifiers & ~Qt.KeypadModifier)) {
                stepCurrent(event.key === Qt.Key_Down ? 1 : -1)
                event.accepted = true
            } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && event.modifiers & Qt.ShiftModifier)) {
                if (currentItem && currentItem.hasMenu)
                    currentItem.openMenu()
                event.accepted = true
            } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && !(event.modifiers & ~Qt.KeypadModifier)) {
                // What a click on the message does, once for a held key.
                if (currentItem && !event.isAutoRepeat)
                    currentItem.activate()
                event.accepted = true
            }
        }
        onMovementEnded: updateAtEnd()
        // A row that comes into a list shorter than the view moves nothing:
        // it is shown all the same.
        onCountChanged: {
            if (toTop && count > 0) {
                toTop = false
                showRow(0, ListView.Beginning)
            } else if (atEnd) {
                Qt.callLater(stickToEnd)
            }
            readTimer.restart()
        }
        onContentHeightChanged: {
            if (atEnd && !moving)
                stickToEnd()
            Qt.callLater(scrollBar.follow)
        }
        // The message with the keys, shown before the view changed its
        // height, stays shown whole after it: the move to the end of a view
        // made smaller would put it above the top.
        property real shownHeight: 0
        function keepCurrentShown() {
            if (currentItem && !currentInView(height, true))
                takeRow(currentIndex)
        }
        onHeightChanged: {
            const keyed = activeFocus && currentItem !== null && currentItem.keyStop && currentInView(shownHeight)
            shownHeight = height
            if (atEnd)
                Qt.callLater(stickToEnd)
            if (keyed)
                Qt.callLater(keepCurrentShown)
            Qt.callLater(scrollBar.follow)
        }
        // A wheel turn moves the list without a movement of its own.
        property bool wheelTurned: false
        onContentYChanged: {
            if (!positioning && (moving || wheelTurned || scrollBar.pressed))
                updateAtEnd()
            pager.restart()
            readTimer.restart()
            Qt.callLater(scrollBar.follow)
        }
        onOriginYChanged: Qt.callLater(scrollBar.follow)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            z: -1
            onWheel: function (wheel) {
                list.wheelTurned = true
                Qt.callLater(function () { list.wheelTurned = false })
                wheel.accepted = false
            }
        }
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Messages")

        // Asks for the next page once the view nears either end.
        Timer {
            id: pager
            interval: 50
            onTriggered: {
                // Nothing grows under a hand dragging the thumb: the bar
                // loads its own place.
                if (messageModel.busy || list.count === 0 || scrollBar.pressed)
                    return
                const margin = list.height
                if (list.contentY - list.originY < margin && messageModel.canFetchPrevious())
                    messageModel.fetchPrevious()
                else if (list.contentY + list.height > list.originY + list.contentHeight - margin && messageModel.canFetchNext())
                    messageModel.fetchNext()
            }
        }
        Connections {
            target: messageModel
            // On the next turn: the model centres on a message (the first
            // unread, one asked for) right after it tells its count.
            function onCountChanged(count) { if (list.placing && count > 0) Qt.callLater(list.place) }
            function onBusyChanged() { if (!messageModel.busy) pager.restart() }
            function onPlaceChanged() { Qt.callLater(scrollBar.follow) }
            // The rows of a place the thumb was dragged to: its message on top.
            function onPlaceReached(row) {
                list.showRow(row, ListView.Beginning)
                Qt.callLater(scrollBar.follow)
            }
        }

        delegate: MessageDelegate {
            width: ListView.view.width
            chatName: conversation.chatName
            chatId: conversation.chatId
            senderName: function (senderId) { return conversation.senderName(senderId) }
            // From the model's own roles: a binding on the row's index that
            // reads the model while the list applies its changes left the
            // list keeping rows it had let go.
            previousSender: model.previousSenderIdentificator
            previousType: model.previousType || 0
            selectionMode: conversation.selectionMode
            // Read again whenever the selection changes.
            selected: conversation.selectionMode && presenter.selectedMessages.length > 0
                      && presenter.selectedMessagesContains(model.identificator)
            highlighted: conversation.highlightedId !== 0 && String(conversation.highlightedId) === String(model.identificator)
            keyCurrent: activeFocus
            onReplyQuoteClicked: function (messageId) { messageModel.showMessage(messageId) }
            onMenuRequested: function (messageId, item, x, y) { lazyMessageMenu.get().openFor(messageId, item, x, y) }
            onSelectionToggled: function (messageId) { conversation.toggleSelected(messageId) }
            onAttachmentClicked: function (messageId) { presenter.handleAttachmentClicked(messageId) }
            onRetryRequested: function (messageId) { presenter.retrySending(messageId) }
            onAttachmentSaveRequested: function (messageId, fileName) { lazySaveDialog.get().openFor(messageId, fileName) }
            // The multimedia viewer of the main window, over everything.
            onImageOpenRequested: function (messageId, imageUrl, imageSize) {
                const main = conversation.Window.window
                if (main && typeof main.openMultimediaViewer === "function")
                    main.openMultimediaViewer(conversation.chatId, messageId)
            }
            onVoicePlay: function (messageId, voiceUrl) { presenter.playVoiceMessage(messageId, voiceUrl) }
            onVoicePause: function (messageId, voiceUrl) { presenter.pauseVoiceMessage(messageId, voiceUrl) }
            onVoiceResume: function (messageId, voiceUrl) { presenter.resumeVoiceMessage(messageId, voiceUrl) }
            onVoiceSeek: function (percent) { presenter.seekVoiceMessage(percent) }
        }

        // The newest message shown that came from the others is read, and
        // every message shown is announced (automatic downloads).
        property var announced: ({})
        property var lastRead: 0
        Timer {
            id: readTimer
            interval: 200
            onTriggered: list.markShownRows()
        }
        // Shown again: what came while it was hidden is read now.
        Connections {
            target: conversation
            function onVisibleChanged() { if (conversation.visible) readTimer.restart() }
        }
        // The user back at the window: what came meanwhile is read now.
        Connections {
            target: ClientProperties
            function onUserIdleChanged() { if (!ClientProperties.userIdle) readTimer.restart() }
        }
        function markShownRows() {
            // Hidden (left for another chat, until it goes), it shows
            // nothing: what comes meanwhile stays unread.
            if (!conversation.visible)
                return
            const top = indexAt(width / 2, contentY + topMargin)
            const bottom = indexAt(width / 2, contentY + height - bottomMargin - 1)
            if (top < 0 && bottom < 0)
                return
            const first = top < 0 ? 0 : top
            const last = bottom < 0 ? count - 1 : bottom
            let newestIncoming = 0
            for (let row = first; row <= last; ++row) {
                const id = conversation.messageAt(row, ChatMessageModel.Identificator)
                if (!id || Number(id) === 0)
                    continue
                const key = String(id)
                if (!announced[key]) {
                    announced[key] = true
                    presenter.messageDisplayed(id)
                }
                if (conversation.messageAt(row, ChatMessageModel.Direction) === 1)
                    newestIncoming = id
            }
            // Shown, but not read while the user is away from the window.
            if (ClientProperties && ClientProperties.userIdle)
                return
            let readNow = false
            if (newestIncoming !== 0 && Number(newestIncoming) > Number(lastRead)) {
                lastRead = newestIncoming
                presenter.setMessageReadStatus(newestIncoming)
                readNow = true
            }
            // At the newest message everything is read.
            if (last >= count - 1 && !messageModel.canFetchNext() && (readNow || presenter.unreadMessageCount > 0))
                presenter.clearUnreadMessageCount()
        }
    }

    // The list takes the keys only from Tab: the outline shows where they go.
    // A control inside a message that has them draws its own.
    FocusRing {
        objectName: "messageListFocusRing"
        control: null
        shown: list.activeFocus && !(list.Window.activeFocusItem && list.Window.activeFocusItem.drawsFocusRing === true)
        anchors.fill: list
        anchors.margins: 1
        radius2: 0
    }

    // The thumb stands for the whole chat, not for the rows loaded: dragged
    // (a moment held still, or let go) it brings the rows of its place
    // without the pages between; to either end, that end of the chat.
    ScrollBar {
        id: scrollBar
        objectName: "messageScrollBar"
        orientation: Qt.Vertical
        anchors { top: list.top; bottom: list.bottom; right: list.right }
        z: 1
        active: pressed || hovered || list.moving
        readonly property int total: messageModel.chatMessageCount
        readonly property int rows: messageModel.messageRows
        // Where the rows stand in the chat; until known, the thumb spans
        // the rows loaded alone.
        readonly property bool placed: total > 0 && messageModel.messagesBefore >= 0 && rows > 0
        // The place last asked for while the thumb is held.
        property int askedPlace: -1
        function scrollRange() {
            return list.contentHeight + list.topMargin + list.bottomMargin - list.height
        }
        function shownMessages() {
            return list.contentHeight > 0 ? rows * Math.min(1, list.height / list.contentHeight) : 0
        }
        function follow() {
            if (pressed || list.count === 0 || rows === 0)
                return
            const span = placed ? Math.max(total, messageModel.messagesBefore + rows) : rows
            const before = placed ? messageModel.messagesBefore : 0
            const shown = shownMessages()
            const range = scrollRange()
            const f = range > 0 ? Math.max(0, Math.min(1, (list.contentY - list.originY + list.topMargin) / range)) : 0
            size = Math.min(1, shown / span)
            position = Math.max(0, Math.min(1 - size, (before + f * (rows - shown)) / span))
        }
        function showRowsAt(fraction) {
            list.contentY = list.originY - list.topMargin + Math.max(0, Math.min(1, fraction)) * scrollRange()
        }
        // True when the rows are replaced: the list then goes to its place
        // on its own.
        function goToThumb(letGo) {
            const atTop = position <= 1e-6
            const atBottom = position + size >= 1 - 1e-6
            if (letGo && atTop) {
                if (messageModel.messagesBefore !== 0 && messageModel.canFetchPrevious()) {
                    list.showFirst()
                    return true
                }
                list.showRow(0, ListView.Beginning)
                return false
            }
            if (letGo && atBottom) {
                list.showLast()
                return true
            }
            if (total <= 0) {
                if (list.count > 0)
                    showRowsAt(size < 1 ? position / (1 - size) : 0)
                return false
            }
            const index = Math.round(position * total)
            const shown = shownMessages()
            const before = messageModel.messagesBefore
            if (placed && index >= before && index <= before + rows - shown) {
                showRowsAt(rows - shown > 0 ? (index - before) / (rows - shown) : 0)
                return false
            }
            if (index !== askedPlace) {
                askedPlace = index
                list.cancelFlick()
                list.atEnd = false
                messageModel.showPlace(index)
            }
            return true
        }
        onPositionChanged: if (pressed && !dragPager.running) dragPager.start()
        onPressedChanged: {
            if (pressed) {
                askedPlace = -1
                return
            }
            dragPager.stop()
            // Rows that are being replaced tell nothing of the end.
            if (!goToThumb(true)) {
                list.updateAtEnd()
                pager.restart()
            }
            Qt.callLater(follow)
        }
        // While the thumb is dragged, its place at most this often.
        Timer {
            id: dragPager
            interval: 150
            onTriggered: if (scrollBar.pressed) scrollBar.goToThumb(false)
        }
    }

    // Made while a page is awaited (its arc is a shape of its own).
    Loader {
        anchors { top: list.top; horizontalCenter: list.horizontalCenter; topMargin: Style.margin }
        active: messageModel.busy && list.count > 0
        sourceComponent: BusyIndicator { running: true }
    }

    // Back to the newest message, with the number of unread ones.
    FloatingIconButton {
        id: toEnd
        objectName: "jumpToEnd"
        iconName: "down_20"
        text: qsTr("To the newest message")
        // Only where there is somewhere to go: a chat opened at its first
        // unread message is not at its end, yet may show it whole.
        visible: !list.atEnd && list.count > 0
                 && (list.contentHeight > list.height || messageModel.canFetchNext())
        anchors { right: parent.right; bottom: editor.top; margins: Style.margin }
        // The button goes once the end is shown, with the keys if it held
        // them (a click gives them to it): they go to the editor, where
        // one writes at the newest message.
        onClicked: {
            list.showLast()
            conversation.focusEditor()
        }
        UnreadIndicator {
            objectName: "jumpToEndUnread"
            anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.top; bottomMargin: -Style.spacing }
            count: presenter.unreadMessageCount
            visible: count > 0
        }
    }

    // Selection mode: what can be done with the selected messages.
    Rectangle {
        id: selectionBar
        objectName: "selectionBar"
        visible: conversation.selectionMode
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: Style.headerHeight
        color: Style.panelBackground
        z: 2
        // Its actions are made when selection starts.
        Loader {
            id: selectionActions
            anchors { fill: parent; leftMargin: Style.margin; rightMargin: Style.margin }
            active: conversation.selectionMode
            // A scope: its activeFocus tells that a button of the bar has the keys.
            sourceComponent: FocusScope {
                RowLayout {
                    anchors.fill: parent
                    spacing: Style.spacing
                    IconButton {
                        objectName: "selectionCancel"
                        iconName: "close_20"
                        text: qsTr("Cancel selection")
                        onClicked: conversation.endSelection()
                    }
                    Text {
                        objectName: "selectionCount"
                        Layout.fillWidth: true
                        text: qsTr("%n selected", "", presenter.selectedMessages.length)
                        font: Style.subtitleFont
                        color: Style.textTitle
                        elide: Text.ElideRight
                    }
                    IconButton {
                        objectName: "selectionCopy"
                        iconName: "copy_20"
                        text: qsTr("Copy text")
                        onClicked: {
                            conversation.copyTexts(presenter.selectedMessages)
                            conversation.endSelection()
                        }
                    }
                    IconButton {
                        objectName: "selectionForward"
                        iconName: "forward_20"
                        text: qsTr("Forward")
                        enabled: presenter.canForwardSelectedMessages
                        onClicked: lazyForwardDialog.get().openFor(presenter.selectedMessages)
                    }
                    // The selected messages' files into a folder, once all are here.
                    IconButton {
                        objectName: "selectionSave"
                        iconName: "save_20"
                        text: qsTr("Save files to a folder")
                        visible: presenter.selectedMessagesHaveAttachment
                        enabled: presenter.canSaveSelectedMessageAttachments
                        onClicked: lazyFolderChooser.get().open()
                    }
                    IconButton {
                        objectName: "selectionDelete"
                        iconName: "delete_20"
                        text: qsTr("Delete")
                        onClicked: lazyDeleteDialog.get().openFor(presenter.selectedMessages)
                    }
                }
            }
        }
        Separator { anchors.bottom: parent.bottom; width: parent.width }
    }

    function toggleSelected(messageId) {
        if (presenter.selectedMessagesContains(messageId))
            presenter.removeSelectedMessage(messageId)
        else
            presenter.addSelectedMessage(messageId)
    }

    // The texts as written, oldest first, one a paragraph.
    function copyTexts(ids) {
        const texts = []
        for (let i = 0; i < ids.length; ++i) {
            const data = messageModel.getMessageData(ids[i])
            const content = data.content || {}
            const text = content.textOriginal || content.fileName || ""
            if (text !== "")
                texts.push(text)
        }
        if (texts.length === 0)
            return
        const copier = copierComponent.createObject(conversation)
        copier.text = texts.join("\n\n")
        copier.selectAll()
        copier.copy()
        copier.destroy()
    }
    Component {
        id: copierComponent
        TextEdit {
            visible: false
            textFormat: TextEdit.PlainText
        }
    }

    // A message's actions and the dialogs: made when first asked for, so
    // that the chat's open does not make them.
    MainWindow.OnDemand {
        id: lazyMessageMenu
        parentItem: conversation
        Menu {
            id: messageMenu
            objectName: "messageMenu"
            property var messageId: 0
            property var data: ({})
            readonly property var content: data.content || {}
            readonly property int type: data.type || 0
            readonly property bool own: data.direction === 2
            function openFor(messageId, item, x, y) {
                messageMenu.messageId = messageId
                messageMenu.data = messageModel.getMessageData(messageId)
                popup(item, x, y)
            }
            MenuItem {
                objectName: "menuReply"
                text: qsTr("Reply")
                enabled: presenter.canSendMessage && messageMenu.type !== 11
                onTriggered: presenter.setDraftReplyMessageId(messageMenu.messageId)
            }
            MenuItem {
                objectName: "menuEdit"
                text: qsTr("Edit")
                visible: !!messageMenu.data.editable
                height: visible ? implicitHeight : 0
                onTriggered: presenter.openMessageForEdit(messageMenu.messageId)
            }
            MenuItem {
                objectName: "menuCopy"
                text: qsTr("Copy text")
                visible: (messageMenu.content.textOriginal || "") !== ""
                height: visible ? implicitHeight : 0
                onTriggered: conversation.copyTexts([messageMenu.messageId])
            }
            MenuItem {
                objectName: "menuForward"
                text: qsTr("Forward")
                visible: !!messageMenu.data.forwardable
                height: visible ? implicitHeight : 0
                onTriggered: lazyForwardDialog.get().openFor([messageMenu.messageId])
            }
            MenuItem {
                objectName: "menuSelect"
                text: qsTr("Select")
                onTriggered: presenter.addSelectedMessage(messageMenu.messageId)
            }
            MenuItem {
                objectName: "menuDelete"
                text: messageMenu.own && messageMenu.type !== 4 ? qsTr("Delete for everyone") : qsTr("Delete for me")
                onTriggered: lazyDeleteDialog.get().openFor([messageMenu.messageId])
            }
        }
    }

    // Own messages are deleted for everyone, the others' only here.
    MainWindow.OnDemand {
        id: lazyDeleteDialog
        parentItem: conversation
        ConfirmationDialog {
            id: deleteDialog
            objectName: "deleteMessagesDialog"
            property var ids: []
            property int own: 0
            destructive: true
            readonly property bool single: ids.length === 1
            title: single ? qsTr("Delete message") : qsTr("Delete messages")
            confirmText: own === ids.length ? qsTr("Delete for everyone") : own === 0 ? qsTr("Delete for me") : qsTr("Delete")
            // A mix of own and others' messages holds two at least.
            text: own === ids.length ? (single ? qsTr("The message will be deleted for everyone in the chat.")
                                               : qsTr("The messages will be deleted for everyone in the chat."))
                : own === 0 ? (single ? qsTr("The message will be deleted on this device only.")
                                      : qsTr("The messages will be deleted on this device only."))
                : qsTr("Your messages will be deleted for everyone, the others' on this device only.")
            function openFor(messageIds) {
                ids = messageIds.slice()
                let mine = 0
                for (let i = 0; i < ids.length; ++i) {
                    const data = messageModel.getMessageData(ids[i])
                    if (data.direction === 2 && data.type !== 4)
                        ++mine
                }
                own = mine
                open()
            }
            // Closed before it says so: the keys are back on the bar's
            // button by now, and go to the messages with the bar.
            onAccepted: {
                presenter.deleteMessages(ids)
                conversation.endSelection()
            }
        }
    }

    MainWindow.OnDemand {
        id: lazyFolderChooser
        parentItem: conversation
        FolderChooserDialog {
            id: selectionFolderChooser
            onAccepted: {
                // The selection's files; none (and a notice) when one went missing.
                const files = presenter.getAttachmentFiles(0)
                // Opened by the bar's button, which took the keys with the
                // press. They go to the messages before the export opens: it
                // gives them back to what had them then.
                conversation.endSelection(true)
                if (files.length > 0)
                    lazyExport.get().start(files, selectionFolderChooser.folder)
            }
        }
    }
    MainWindow.OnDemand {
        id: lazyExport
        parentItem: conversation
        ExportFilesDialog {
            id: selectionExport
        }
    }

    MainWindow.OnDemand {
        id: lazyForwardDialog
        parentItem: conversation
        ForwardDialog {
            id: forwardDialog
            // The chat is chosen before it closes, so the selection and the
            // bar's button the keys came from are gone by then.
            focusFallback: list
            onChatChosen: function (chatId, messageIds) {
                presenter.forwardMessages(chatId, messageIds)
                presenter.clearSelectedMessages()
            }
        }
    }

    MainWindow.OnDemand {
        id: lazySaveDialog
        parentItem: conversation
        FileChooserDialog {
            id: saveDialog
            property var messageId: 0
            fileMode: Platform.FileDialog.SaveFile
            function openFor(messageId, fileName) {
                saveDialog.messageId = messageId
                saveAs(fileName)
            }
            onAccepted: presenter.handleAttachmentSaveToClicked(messageId, file)
        }
    }

    // Notices are centred and keep out of the jump button's column on
    // either side, so that one that wraps never covers the button.
    readonly property real noticeMaximumWidth: width - 2 * (toEnd.width + 2 * Style.margin)

    // A short notice over the list (results of forwarding, deletion errors),
    // stacked over the editor's own notices when both show.
    Rectangle {
        id: notice
        objectName: "conversationNotice"
        property alias text: noticeText.text
        // How long it shows: the time of the other notices.
        property int duration: Style.toastDuration
        visible: false
        z: 3
        anchors {
            horizontalCenter: parent.horizontalCenter
            bottom: editor.top
            bottomMargin: editor.noticesHeight > 0 ? editor.noticesHeight + Style.spacing : Style.margin
        }
        width: Math.min(noticeText.implicitWidth + 2 * Style.margin, conversation.noticeMaximumWidth)
        height: noticeText.implicitHeight + Style.margin
        radius: Style.radius
        color: Style.inverseSurface
        Text {
            textFormat: Text.PlainText
            id: noticeText
            anchors.centerIn: parent
            width: parent.width - 2 * Style.margin
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font: Style.bodyFont
            color: Style.inverseText
        }
        Timer {
            id: noticeTimer
            interval: notice.duration
            onTriggered: notice.visible = false
        }
    }

    // The editor takes the keys once the chat lets the user write, which its
    // presenter may learn only after the conversation is shown.
    property bool editorFocusWanted: false
    function focusEditor() {
        editorFocusWanted = !editor.enabled
        if (editor.enabled)
            editor.editorInput.forceActiveFocus(Qt.OtherFocusReason)
    }
    MessageEditor {
        id: editor
        objectName: "messageEditorPane"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        enabled: presenter.canSendMessage
        onEnabledChanged: if (enabled && conversation.editorFocusWanted) conversation.focusEditor()
        presenter: presenter
        messageModel: messageModel
        noticeMaximumWidth: conversation.noticeMaximumWidth
        onSent: list.atEnd = true
    }

    ChatDropArea {
        anchors.fill: parent
        canDrop: presenter.canSendAttachment
        onFilesDropped: editor.showAttachments()
    }
}
