import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The chat list: the rows of a (filtered) chat list model, the selection kept
// by chat id so that it follows a chat that moves. Row 0 of the model stands
// for no chat and is not shown. Up and Down move the selection, Enter opens;
// a move past either end is announced for what lies beyond the list.
ListView {
    id: list
    property var selectedChatId: 0
    // The chat the keys were put on. Another model (a search's results, the
    // whole list again) and any change of its rows put the keys back on it
    // where it is listed, not on the row of the same number; where it is
    // not, on no row until it is listed again, or, while the list has the
    // keys, on the nearest row.
    property var keyChatId: 0
    signal chatActivated(var chatId)
    // Opened by a click: what is typed next is for that chat.
    signal chatClicked(var chatId)
    // The right button on a row: the chat's menu.
    signal menuRequested(var chatId, var item, real x, real y)
    signal pastStart()
    signal pastEnd()

    function isSelected(id) { return String(id) === String(selectedChatId) }
    // Row 0 is the placeholder: the keys move over rows 1 and on.
    function moveBy(step) {
        if (count < 2)
            return
        const target = (currentIndex < 1 ? 0 : currentIndex) + step
        if (target < 1 && currentIndex >= 1)
            pastStart()
        else if (target > count - 1)
            pastEnd()
        setCurrent(Math.max(1, Math.min(count - 1, target)))
        positionViewAtIndex(currentIndex, ListView.Contain)
    }
    function setCurrent(row) {
        currentIndex = row
        keyChatId = currentItem ? currentItem.chatId : 0
    }
    function restoreCurrent() {
        followKeyChat()
        // While the keys are elsewhere (a search being typed) the view is
        // left where the new rows put it.
        if (activeFocus)
            revealCurrent()
    }
    function followKeyChat() {
        const row = keyChatId && model && model.rowOfChat ? model.rowOfChat(keyChatId) : -1
        // The chat gone (deleted) while the list holds the keys: they go to
        // the nearest row, not with it to a row no longer listed.
        if (row < 1 && activeFocus && count > 1)
            setCurrent(Math.max(1, Math.min(keyRow, count - 1)))
        else
            currentIndex = row
    }
    // The last row the keys were on.
    property int keyRow: 1
    onCurrentIndexChanged: if (currentIndex > 0) keyRow = currentIndex
    function revealCurrent() {
        if (currentIndex > 0)
            positionViewAtIndex(currentIndex, ListView.Contain)
    }
    // Entered from below: at the last chat.
    function focusLast() {
        setCurrent(count - 1)
        forceActiveFocus(Qt.TabFocusReason)
        positionViewAtIndex(currentIndex, ListView.Contain)
    }
    function activateCurrent() {
        if (currentIndex > 0 && currentItem)
            chatActivated(currentItem.chatId)
    }

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: true
    // No rows made ahead: a row taken from the reuse pool costs little in the
    // frame that shows it, while rows ahead are made once a move has rested
    // 10 ms, and their making asks for frames of its own that held the next
    // move's frame back whenever frames were slow.
    cacheBuffer: 0
    // A list with no chat shown (only the placeholder row) is no stop: the
    // keys would rest on nothing a person sees or a reader can name.
    activeFocusOnTab: count > 1 || activeFocus
    keyNavigationEnabled: false
    currentIndex: -1
    ScrollBar.vertical: ScrollBar {
        id: scrollBar
        objectName: "chatListScrollBar"
    }
    Accessible.role: Accessible.List
    Accessible.name: qsTr("Chat list")

    // A mouse wheel moves the list by rows, with no glide after the turn: a
    // gliding list takes the next press to stop itself, and the chat clicked
    // right after the turn would not open. Events with pixel deltas (some
    // platforms' touchpads) are left to the list; a touchpad that sends
    // angle deltas (as under X11) moves by rows like a wheel.
    MouseArea {
        anchors.fill: parent
        z: -1
        acceptedButtons: Qt.NoButton
        onWheel: function (wheel) {
            if (wheel.pixelDelta.y !== 0 || wheel.angleDelta.y === 0) {
                wheel.accepted = false
                return
            }
            list.cancelFlick()
            const step = wheel.angleDelta.y / 120 * Qt.styleHints.wheelScrollLines * Style.delegateHeight
            const top = list.originY - list.topMargin
            const bottom = Math.max(top, list.originY + list.contentHeight + list.bottomMargin - list.height)
            list.contentY = Math.max(top, Math.min(bottom, list.contentY - step))
            // The bar shows only while the list moves, and a move of
            // contentY is no move of the list: it is shown for the turn.
            scrollBar.active = true
            wheelRest.restart()
        }
    }
    Timer {
        id: wheelRest
        interval: 500
        onTriggered: scrollBar.active = list.moving || scrollBar.pressed || scrollBar.hovered
    }

    // The Menu key (or Shift+F10) opens the current row's menu, as the right
    // button does on a row.
    Keys.onPressed: function (event) {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            if (currentIndex > 0 && currentItem)
                menuRequested(currentItem.chatId, currentItem, currentItem.width / 2, currentItem.height / 2)
            event.accepted = true
        }
    }
    Keys.onDownPressed: moveBy(1)
    Keys.onUpPressed: moveBy(-1)
    Keys.onReturnPressed: activateCurrent()
    Keys.onEnterPressed: activateCurrent()
    onActiveFocusChanged: if (activeFocus && currentIndex < 1) moveBy(1)
    onModelChanged: restoreCurrent()
    Connections {
        target: list.model
        ignoreUnknownSignals: true
        function onModelReset() { list.restoreCurrent() }
        // Rows that leave or come (a search narrowed or widened by a few
        // rows, the core's answer) leave the current row on its number; once
        // the view has taken them in, it is put back on the chat. Not brought
        // into view: the view stays where the person scrolled it.
        function onRowsRemoved() { Qt.callLater(list.followKeyChat) }
        function onRowsInserted() { Qt.callLater(list.followKeyChat) }
        function onRowsMoved() { Qt.callLater(list.followKeyChat) }
        function onLayoutChanged() { Qt.callLater(list.followKeyChat) }
    }

    delegate: ChatListDelegate {
        id: chatRow
        readonly property var chatId: model.chatId
        readonly property bool isCurrent: ListView.isCurrentItem
        readonly property var lastMessage: model.chatLastMessage || ({})
        objectName: "chatRow:" + chatName
        width: ListView.view.width
        // The placeholder row takes no room.
        visible: index > 0
        height: index > 0 ? implicitHeight : 0
        // The row of a chat that leaves the list (deleted) is kept out of
        // sight for reuse, and kept the keys there: a reader went on naming
        // the chat. They stay with the list until a row is current again.
        ListView.onPooled: focus = false
        // The view puts the keys on its current row and leaves them there
        // when no row is current: the placeholder, current for a moment while
        // the only chat leaves, would have kept them out of sight.
        onIsCurrentChanged: if (!isCurrent) focus = false
        chatName: model.chatName || ""
        avatarSource: model.chatAvatarUrl || ""
        preview: lastMessage.displayDescription || ""
        // A one-to-one chat's title names the other already: only the own
        // messages say who wrote them ("You: "). A notice says who did what
        // itself ("Alice started a conference call"): no sender before it.
        sender: (model.chatType === 0 && lastMessage.direction !== 2) || lastMessage.type === 4
                ? "" : lastMessage.sender || ""
        draft: model.chatDraftPreview || ""
        typing: model.chatActivities || ""
        time: lastMessage.dateTime ? FormatUtils.formatRelativeDateTime(lastMessage.dateTime, FormatUtils.timeUpdater) : ""
        unreadCount: model.chatUnreadMessageCount || 0
        mentionCount: model.chatUnreadMentionCount || 0
        muted: model.chatMuted === true
        deliveryStatus: lastMessage.direction === 2 ? lastMessage.deliveryStatus || 0 : 0
        selected: list.isSelected(chatId)
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        // A click opens the chat to write in; pressed by assistive
        // technology it is opened as by Enter, the keys left in the list.
        onClicked: function (mouse) {
            if (mouse.button === Qt.RightButton) {
                list.menuRequested(chatId, chatRow, mouse.x, mouse.y)
                return
            }
            list.setCurrent(index)
            list.chatClicked(chatId)
        }
        onActivated: {
            list.setCurrent(index)
            list.chatActivated(chatId)
        }
        // Only the current row of a focused list shows the ring.
        Loader {
            anchors.fill: parent
            active: list.activeFocus && chatRow.isCurrent
            sourceComponent: FocusRing {
                control: null
                shown: true
                anchors.margins: 1
                radius2: 0
            }
        }
    }
}
