import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.models 1.0
import "."

// The call history: newest first, searchable by the caller's name; a row
// calls back. The list is made on the first opening and follows the history
// from then on.
Dialog {
    id: dialog
    objectName: "callListDialog"
    title: qsTr("Calls")
    parent: Overlay.overlay
    height: Math.min(560, parent ? parent.height - 2 * Style.adaptiveMargin : 560)
    signal callRequested(var chatId)

    property var calls: null
    // Whether the history holds a call, whatever a search hides: known from
    // the list while no search narrows it.
    property bool hasCalls: false
    Component {
        id: callModel
        CallListModel { objectName: "callListModel" }
    }
    // Each opening shows the whole history: a search kept from the last one
    // that matched nothing would say there are no calls.
    onAboutToShow: {
        if (calls === null)
            calls = callModel.createObject(dialog)
        search.text = ""
    }
    onOpened: search.forceActiveFocus(Qt.TabFocusReason)

    contentItem: Column {
        spacing: Style.spacing
        SearchField {
            id: search
            objectName: "callSearch"
            width: parent.width
            placeholderText: qsTr("Search calls")
            onTextChanged: if (dialog.calls) dialog.calls.filter = text
        }
        ListView {
            id: list
            objectName: "callList"
            width: parent.width
            height: 400
            clip: true
            model: dialog.calls
            currentIndex: count > 0 ? 0 : -1
            keyNavigationEnabled: true
            // Tab reaches the rows: the arrows choose one, Enter calls back.
            activeFocusOnTab: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: dialog.title
            onAtYEndChanged: if (atYEnd && count > 0 && dialog.calls) dialog.calls.fetchMore()
            onCountChanged: if (dialog.calls && dialog.calls.filter === "") dialog.hasCalls = count > 0
            Keys.onReturnPressed: if (currentItem) currentItem.clicked()
            Keys.onEnterPressed: if (currentItem) currentItem.clicked()
            delegate: CallListDelegate {
                // The newest call of a caller is "callRow:<name>", older
                // ones carry their row.
                objectName: "callRow:" + name + (index > 0 ? ":" + index : "")
                width: ListView.view.width
                chatId: model.chatId
                name: model.callerName || ""
                avatarSource: model.callerAvatarUrl || ""
                state: model.state
                dateTime: model.dateTime
                duration: model.duration
                current: ListView.isCurrentItem
                showFocus: list.activeFocus
                onClicked: {
                    dialog.callRequested(chatId)
                    dialog.close()
                }
            }
            Text {
                anchors.centerIn: parent
                width: parent.width
                visible: list.count === 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: search.text !== "" ? qsTr("No calls found.") : qsTr("No calls yet.")
                font: Style.bodyFont
                color: Style.textSecondary
            }
        }
    }
    footer: DialogFooter {
        // The whole history goes, not only what a search found: the list
        // shows it all before the question.
        Button {
            objectName: "callListClear"
            flat: true
            enabled: list.count > 0 || dialog.hasCalls
            text: qsTr("Clear history")
            onClicked: {
                search.text = ""
                clearConfirmation.open()
            }
        }
        Button { objectName: "callListClose"; text: qsTr("Close"); onClicked: dialog.close() }
    }

    // The history cannot be brought back.
    ConfirmationDialog {
        id: clearConfirmation
        objectName: "callListClearConfirmation"
        title: qsTr("Clear the call history?")
        text: qsTr("Every call is removed from this list. This cannot be undone.")
        confirmText: qsTr("Clear")
        destructive: true
        // The keys go back to the list while it keeps its rows, else to
        // the search; not to the button that went grey. The rows go only
        // after the question has closed, which may be before or after it
        // says it was accepted.
        property bool clearing: false
        onAccepted: {
            clearing = true
            if (dialog.calls)
                dialog.calls.clearHistory()
            search.forceActiveFocus(Qt.TabFocusReason)
        }
        onOpened: clearing = false
        onClosed: (list.count > 0 && !clearing ? list : search).forceActiveFocus(Qt.TabFocusReason)
    }
}
