import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.project.models 1.0
import "."
import "../MainWindow" as MainWindow
import "../Call"

// The message being written, with its reply or edit bar, the mention
// suggestions, the files waiting to be sent and the voice recorder. Enter
// sends (the files shown, when nothing is written), Shift+Enter breaks the
// line, Up in an empty editor edits the last own message, Escape leaves a
// reply or an edit. Every change is the chat's draft, so it survives
// switching chats and restarts.
Rectangle {
    id: pane
    // The conversation's presenter and message model.
    property var presenter: null
    property var messageModel: null
    // Something was sent (the list goes to its end).
    signal sent()

    readonly property alias text: input.text
    readonly property alias editorInput: input
    readonly property alias editorExtension: extension
    // The draft's reply and edit, "0" when none.
    property var replyId: 0
    property var editId: 0
    property string replyText: ""
    property string replySender: ""
    property string editText: ""
    readonly property bool replying: isSet(replyId)
    readonly property bool editing: isSet(editId)
    // Longer texts go as a text file, if the user wants.
    readonly property int maxTextLength: 4096
    readonly property int maxEditorHeight: 200
    // While a draft is put into the editor its changes are not written back.
    property bool loadingDraft: false
    // The chat whose draft the editor holds.
    property var draftChatId: 0
    // The draft the editor wrote or took last: read back while newer keys
    // still wait for their write, it must not put the editor back.
    property string ownDraftText: ""
    property string ownDraftEntities: ""

    color: Style.windowBackground
    implicitHeight: column.implicitHeight + Style.spacing
    height: implicitHeight

    function isSet(id) {
        if (id === undefined || id === null)
            return false
        const text = String(id)
        return text !== "" && text !== "0" && text !== "-1"
    }

    function bytesToText(bytes) {
        if (!bytes || bytes.byteLength === undefined)
            return bytes ? String(bytes) : ""
        const view = new Uint8Array(bytes)
        let text = ""
        for (let i = 0; i < view.length; ++i)
            text += String.fromCharCode(view[i])
        return decodeURIComponent(escape(text))
    }

    function plainText() {
        return input.getText(0, input.length)
    }

    function anchorPosition() {
        return input.cursorPosition === input.selectionStart ? input.selectionEnd : input.selectionStart
    }

    function refreshEntities() {
        input.entitiesJson = bytesToText(extension.getTextEntitiesData())
    }

    // Typing writes the draft once per event-loop turn.
    function saveDraftLater() {
        refreshEntities()
        Qt.callLater(pane.saveDraft)
    }

    function saveDraft() {
        refreshEntities()
        if (loadingDraft || !presenter || !isSet(presenter.chatId) || String(presenter.chatId) !== String(draftChatId))
            return
        ownDraftText = plainText()
        ownDraftEntities = input.entitiesJson
        presenter.setDraft({ text: ownDraftText, textEntities: extension.getTextEntitiesData(),
                             replyId: replyId, editId: editId })
    }

    function loadDraft() {
        if (!presenter)
            return
        const draft = presenter.draft || {}
        const chatChanged = String(draftChatId) !== String(presenter.chatId)
        const text = draft.text || ""
        const entities = bytesToText(draft.textEntities)
        const own = !chatChanged && text === ownDraftText && entities === ownDraftEntities
        loadingDraft = true
        if (chatChanged || (!own && (text !== plainText() || entities !== input.entitiesJson))) {
            extension.setTextWithEntities(text, draft.textEntities || "")
            extension.clearUndoRedoStacks()
            input.cursorPosition = input.length
        }
        ownDraftText = text
        ownDraftEntities = entities
        draftChatId = presenter.chatId
        const started = (!isSet(replyId) && isSet(draft.replyId)) || (!isSet(editId) && isSet(draft.editId))
        replyId = draft.replyId || 0
        editId = draft.editId || 0
        // A reply or an edit chosen from a message's menu: on to the text.
        if (started)
            input.forceActiveFocus()
        replyText = draft.replyText || ""
        // In a one-to-one chat a quote is the other's or the own.
        const sender = draft.replySenderId
        replySender = sender === undefined || presenter.chatType !== 0 ? ""
                    : String(sender) === String(presenter.singleChatContactId) ? presenter.chatName : qsTr("You")
        editText = draft.editTextPreview || ""
        loadingDraft = false
        refreshEntities()
        closeMentions()
    }

    function clearEditor() {
        loadingDraft = true
        input.clear()
        extension.clearUndoRedoStacks()
        replyId = 0
        editId = 0
        loadingDraft = false
        saveDraft()
    }

    function send() {
        const text = plainText()
        if (text.trim() === "" || !presenter)
            return
        if (!editing && text.length > maxTextLength) {
            longText.shown = true
            return
        }
        const entities = extension.getTextEntitiesData()
        if (editing)
            presenter.editTextMessage(text, entities, editId)
        else
            presenter.sendTextMessage(text, entities, "", replying ? replyId : 0)
        clearEditor()
        pane.sent()
    }

    function sendTextAsFile() {
        const name = "message_" + Qt.formatDateTime(new Date(), "yyyy-MM-dd_hh-mm-ss") + ".txt"
        attachments.startTextImport(plainText(), name)
        hideLongText()
        clearEditor()
    }

    // The bar goes with its buttons: the keys come back to the editor.
    function hideLongText() {
        longText.shown = false
        input.forceActiveFocus()
    }

    // Escape: a reply is dropped, an edit with its text.
    function cancelReplyOrEdit() {
        if (editing) {
            clearEditor()
            return true
        }
        if (replying) {
            replyId = 0
            saveDraft()
            return true
        }
        return false
    }

    function editLastOwnMessage() {
        if (!messageModel || !presenter)
            return false
        for (let row = messageModel.rowCount() - 1; row >= 0; --row) {
            const index = messageModel.index(row, 0)
            if (messageModel.data(index, ChatMessageModel.Direction) !== 2)
                continue
            if (!messageModel.data(index, ChatMessageModel.Editable))
                return false
            presenter.openMessageForEdit(messageModel.data(index, ChatMessageModel.Identificator))
            return true
        }
        return false
    }

    // Ctrl+V: pictures and files go through the share helper; text is
    // pasted as usual.
    function pasteFromClipboard() {
        if (!presenter || !presenter.canSendAttachment)
            return false
        ShareHelper.processClipboard()
        if (ShareHelper.status === ShareHelper.NoInput || ShareHelper.status === ShareHelper.InvalidInput)
            return false
        attachments.open()
        return true
    }

    function showAttachments() {
        attachments.open()
    }

    function updateMentions() {
        if (!presenter || input.selectionStart !== input.selectionEnd) {
            closeMentions()
            return
        }
        const term = extension.getMentionTermAt(input.cursorPosition)
        if (term === "" || term[0] !== "@") {
            closeMentions()
            return
        }
        mentions.get().term = term
        presenter.requestMentionSuggestions(term.substring(1))
    }

    function pickMention(contactId, name) {
        extension.completeMention(input.cursorPosition, contactId, name)
        closeMentions()
        saveDraft()
    }

    // A conversation is made per chat: its presenter may be bound already.
    Component.onCompleted: loadDraft()

    Connections {
        target: pane.presenter
        function onDraftChanged() { pane.loadDraft() }
        function onChatIdChanged() { pane.loadDraft() }
        function onMentionSuggestionsReady() {
            const shown = mentions.object
            if (shown && shown.term !== "" && pane.presenter.suggestedMentionsModel
                    && pane.presenter.suggestedMentionsModel.rowCount() > 0)
                shown.show(pane.presenter.suggestedMentionsModel)
            else
                pane.closeMentions()
        }
    }

    Separator { anchors.top: parent.top; width: parent.width }

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: Style.spacingSmall }

        // Made while there is a reply or an edit.
        Loader {
            width: parent.width
            active: pane.editing || pane.replying
            visible: active
            sourceComponent: ReplyBar {
                objectName: pane.editing ? "editBar" : "replyBar"
                editing: pane.editing
                title: pane.editing ? qsTr("Editing")
                     : pane.replySender !== "" ? qsTr("Reply to %1").arg(pane.replySender) : qsTr("Reply")
                quote: pane.editing ? pane.editText : pane.replyText
                onCloseRequested: pane.cancelReplyOrEdit()
            }
        }

        // Asks before a text too long for a message goes as a file; made
        // only then.
        Loader {
            id: longText
            objectName: "longTextBar"
            width: parent.width
            height: visible ? Style.controlHeight + Style.spacing : 0
            property bool shown: false
            active: shown
            visible: shown
            sourceComponent: Item {
                Label {
                    objectName: "longTextInfo"
                    anchors { left: parent.left; leftMargin: Style.margin; right: longTextButtons.left
                              rightMargin: Style.spacing; verticalCenter: parent.verticalCenter }
                    text: qsTr("The text is longer than %n characters. Send it as a text file?", "", pane.maxTextLength)
                    wrapMode: Text.Wrap
                    font: Style.bodyFont
                    color: Style.textPrimary
                }
                Row {
                    id: longTextButtons
                    anchors { right: parent.right; rightMargin: Style.spacingSmall; verticalCenter: parent.verticalCenter }
                    spacing: Style.spacing
                    Button {
                        objectName: "longTextSendAsFile"
                        text: qsTr("Send as file")
                        highlighted: true
                        onClicked: pane.sendTextAsFile()
                    }
                    Button {
                        objectName: "longTextCancel"
                        text: qsTr("Cancel")
                        flat: true
                        onClicked: pane.hideLongText()
                    }
                }
            }
        }

        AttachmentBar {
            id: attachments
            width: parent.width
            presenter: pane.presenter
            replyId: pane.replying ? pane.replyId : 0
            onFinished: pane.sent()
            // The keys are the editor's again, as after a paste: Enter
            // sends what was chosen.
            onChosen: input.forceActiveFocus()
            // Gone with its buttons, the bar would leave the keys nowhere.
            onDismissed: input.forceActiveFocus()
            // The reply went with the files, as it goes with a text.
            onSubmitted: {
                if (pane.replying) {
                    pane.replyId = 0
                    pane.saveDraft()
                }
            }
        }

        VoiceRecorder {
            id: recorder
            width: parent.width
            presenter: pane.presenter
            visible: recording
            onEnded: input.forceActiveFocus()
            onUnavailable: function (text) { editorToasts.show(text, true) }
        }

        Item {
            width: parent.width
            height: inputScroll.height + Style.spacing
            visible: !recorder.recording

            IconButton {
                id: attachButton
                objectName: "attachButton"
                anchors { left: parent.left; leftMargin: Style.spacingSmall; verticalCenter: parent.verticalCenter }
                iconName: "attach_20"
                text: qsTr("Attach files")
                enabled: pane.presenter ? pane.presenter.canSendAttachment : false
                onClicked: attachments.chooseFiles()
            }

            // Long texts scroll inside the editor.
            ScrollView {
                id: inputScroll
                anchors { left: attachButton.right; right: buttons.left; verticalCenter: parent.verticalCenter
                          leftMargin: Style.spacingSmall; rightMargin: Style.spacing }
                height: Math.min(input.implicitHeight, pane.maxEditorHeight)
                clip: true
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                TextArea {
                    id: input
                    objectName: "messageEditor"
                    // The entities of what is written, as their JSON text.
                    property string entitiesJson: ""
                    // A chat that takes no text says so where the text would go,
                    // so that the greyed field is not taken for one that waits
                    // for the keys.
                    placeholderText: pane.enabled ? qsTr("Write a message…")
                                     : pane.presenter && pane.presenter.deviceBotChat
                                       ? qsTr("This chat takes no messages")
                                     : pane.presenter && pane.presenter.chatClosed
                                       ? qsTr("You are not a member of this chat")
                                     : qsTr("Messages cannot be sent here")
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    selectByMouse: true
                    persistentSelection: true
                    // Pictures and files on the clipboard go to the attachments,
                    // as Ctrl+V takes them.
                    pasteHandler: pane.pasteFromClipboard
                    Accessible.name: qsTr("Message")
                    Accessible.description: pane.enabled ? "" : placeholderText
                    onTextChanged: {
                        if (longText.shown && input.length <= pane.maxTextLength)
                            longText.shown = false
                        pane.saveDraftLater()
                        Qt.callLater(pane.updateMentions)
                    }
                    onCursorPositionChanged: Qt.callLater(pane.updateMentions)

                    TextDocumentExtension {
                        id: extension
                        target: input
                        linkColor: Style.link
                    }

                    Keys.onPressed: function (event) {
                        const ctrl = (event.modifiers & Qt.ControlModifier) !== 0
                        const shift = (event.modifiers & Qt.ShiftModifier) !== 0
                        const anchor = pane.anchorPosition()
                        if (mentions.object && mentions.object.visible && mentions.object.handleKey(event))
                            return
                        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                            if (shift || ctrl)
                                extension.insertUserInput("\n", input.cursorPosition, anchor)
                            else if (pane.plainText().trim() === "" && attachments.canSend)
                                attachments.send()
                            else
                                pane.send()
                            event.accepted = true
                        } else if ((event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab)
                                   && !ctrl && (event.modifiers & Qt.AltModifier) === 0) {
                            // No tab goes into a message: the keys move on,
                            // so that the keyboard alone can leave the editor.
                            const backwards = event.key === Qt.Key_Backtab || shift
                            const next = input.nextItemInFocusChain(!backwards)
                            if (next && next !== input)
                                next.forceActiveFocus(backwards ? Qt.BacktabFocusReason : Qt.TabFocusReason)
                            event.accepted = true
                        } else if (event.key === Qt.Key_Escape) {
                            event.accepted = pane.cancelReplyOrEdit()
                        } else if (event.key === Qt.Key_Up && input.length === 0 && !pane.editing) {
                            event.accepted = pane.editLastOwnMessage()
                        } else if (ctrl && event.key === Qt.Key_B) {
                            extension.toggleBold(input.cursorPosition, anchor)
                            pane.saveDraftLater()
                            event.accepted = true
                        } else if (ctrl && event.key === Qt.Key_I) {
                            extension.toggleItalic(input.cursorPosition, anchor)
                            pane.saveDraftLater()
                            event.accepted = true
                        } else if (ctrl && event.key === Qt.Key_K) {
                            linkEditor.get().openAt(input.cursorPosition, anchor)
                            event.accepted = true
                        } else if (event.matches(StandardKey.Paste)) {
                            event.accepted = pane.pasteFromClipboard()
                        } else if (extension.processEditorKeyEvent(event.key, event.modifiers, event.text,
                                                                   input.cursorPosition, anchor)) {
                            event.accepted = true
                        }
                    }
                }

            }

            Row {
                id: buttons
                anchors { right: parent.right; rightMargin: Style.spacingSmall; verticalCenter: parent.verticalCenter }
                IconButton {
                    id: voiceButton
                    objectName: "voiceRecordButton"
                    iconName: "mic_20"
                    text: qsTr("Record a voice message")
                    visible: input.length === 0 && !pane.editing
                    enabled: pane.presenter ? pane.presenter.canSendAttachment : false
                    onClicked: recorder.start()
                }
                IconButton {
                    id: sendButton
                    objectName: "messageSend"
                    iconName: "send_20"
                    text: pane.editing ? qsTr("Save") : qsTr("Send")
                    visible: !voiceButton.visible
                    enabled: input.text.trim() !== ""
                    onClicked: pane.send()
                }
            }
        }
    }

    // The mention suggestions and the link editor are made when first
    // asked for, not with every chat's editor.
    function closeMentions() {
        if (mentions.object)
            mentions.object.close()
    }
    MainWindow.OnDemand {
        id: mentions
        parentItem: pane
        MentionSuggestions {
            parent: pane
            x: inputScroll.x
            y: -height
            width: Math.min(320, pane.width - 2 * Style.margin)
            onPicked: function (contactId, name) { pane.pickMention(contactId, name) }
        }
    }

    // A popup being typed into above the editor (the mention suggestions,
    // the link editor) keeps its place and stays whole; the notices stack
    // over it, so that neither hides the other.
    readonly property real popupsHeight: Math.max(
        mentions.object && mentions.object.visible ? mentions.object.height : 0,
        linkEditor.object && linkEditor.object.visible ? linkEditor.object.height + Style.spacing : 0)
    // Notices of the editor's own (a voice message that cannot be recorded
    // or played) and the calls' (a call that cannot be made), above it.
    // How much room the popups and notices above take, so that the
    // conversation's own notices stack over them; their width is narrowed
    // by the conversation to keep clear of its corner buttons.
    readonly property real noticesHeight: (editorToasts.current !== null ? editorToasts.height + Style.spacing : 0) + popupsHeight
    property alias noticeMaximumWidth: editorToasts.maximumWidth
    ToastManager {
        id: editorToasts
        objectName: "editorToasts"
        anchors.horizontalCenter: parent.horizontalCenter
        y: -height - Style.spacing - pane.popupsHeight
        onVisibleChanged: if (visible) CallCenter.editorNotices = editorToasts
        Component.onCompleted: if (visible) CallCenter.editorNotices = editorToasts
        Component.onDestruction: if (CallCenter.editorNotices === editorToasts) CallCenter.editorNotices = null
    }
    Connections {
        target: pane.presenter
        function onVoicePlayUnavailable(text) { editorToasts.show(text, true) }
    }

    MainWindow.OnDemand {
        id: linkEditor
        parentItem: pane
        LinkEditor {
            parent: pane
            x: Math.max(0, (pane.width - width) / 2)
            y: -height - Style.spacing
            extension: pane.editorExtension
            onApplied: { pane.saveDraft(); input.forceActiveFocus() }
        }
    }
}
