pragma Singleton
import QtQuick 2.15

// Where the header, the call list and the conversation's call entries find
// the main view's calls: set while the main view exists, null otherwise.
QtObject {
    property var calls: null
    readonly property bool available: calls !== null
    // The open conversation's notices above its editor: a call's notice
    // goes there while it shows, so that it hides nothing being written.
    property var editorNotices: null

    function showCallList() {
        if (calls)
            calls.showCallList()
    }
    function call(chatId) {
        if (calls)
            calls.startCall(chatId)
    }
}
