import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0

// A message in its bubble: the author and time above, a forward mark and the
// quote of the message it answers, the entry's own body, the edited mark;
// own messages on the right with their delivery state. The body items are
// given the bubble's inner width; `preferredWidth` is how wide the body would
// like to be.
Item {
    id: message
    property var messageId: 0
    property bool own: false
    property bool firstInGroup: true
    property string author: ""
    property string time: ""
    property int deliveryStatus: 0
    property bool edited: false
    property bool forwarded: false
    property var replyMessageId: 0
    property string replyText: ""
    property string replySender: ""
    property bool selectionMode: false
    property bool selected: false
    property bool highlighted: false
    // The whole row is inside the list's viewport.
    property bool inView: false
    // The message the list's arrow keys are on, while the list has the keys.
    property bool keyCurrent: false
    // Its controls are in the Tab chain (the keys are on this message).
    property bool controlsOnTab: false
    // The text for assistive tools and for the rows' names in tests.
    property string accessibleText: ""
    property real preferredWidth: 0
    // Flat bodies (images) reach the bubble's edges.
    property bool flatBody: false
    default property alias body: bodyColumn.data
    signal replyQuoteClicked()
    signal menuRequested(real x, real y)
    signal selectionToggled()
    signal retryRequested()

    // The menu from the keyboard: opened over the bubble, as a right click
    // in it would.
    function openMenu() {
        if (!selectionMode)
            menuRequested(bubble.x + bubble.width / 2, bubble.y + Math.min(bubble.height / 2, Style.controlHeight))
    }
    // Enter: what a click on the message does; a kind that does something
    // on a click gives its own `mainAction`.
    function activate() {
        if (selectionMode)
            selectionToggled()
        else
            message.mainAction()
    }
    function mainAction() {}

    readonly property real maxBubbleWidth: Math.max(160, Math.min((width - checkArea.width) * 0.75, 560))
    readonly property real padding: Style.spacingLarge
    readonly property real innerWidth: Math.min(maxBubbleWidth - 2 * padding,
                                                Math.max(preferredWidth, headerWidth,
                                                         replyMessageId > 0 ? 160 : 0, 48))

    // The header's own width: the author, the time and the delivery mark,
    // each in whole pixels as the header's layout sets them (a fraction less
    // and the author is cut short).
    readonly property real headerWidth: (header.author !== "" ? Math.ceil(header.authorWidth) + Style.spacing : 0)
                                        + Math.ceil(header.timeWidth) + (own ? Style.iconSizeSmall + 4 + Style.spacing : 0)

    // MessageEntry.DeliveryStatus to the indicator's states.
    readonly property int indicatorStatus: [DeliveryIndicator.Status.Sent, DeliveryIndicator.Status.Sent,
                                            DeliveryIndicator.Status.Delivered, DeliveryIndicator.Status.Read,
                                            DeliveryIndicator.Status.Pending, DeliveryIndicator.Status.Failed][deliveryStatus] || 0
    readonly property bool failed: own && deliveryStatus === 5
    implicitHeight: bubble.height + (firstInGroup ? Style.spacingSmall : 0)
    // The row holding the bubble tells this name, the keys being on the
    // row: the bubble itself is passed by (its controls are not), so that
    // the name is read once.
    Accessible.ignored: true
    Accessible.name: (own ? qsTr("You") : author) + ": " + accessibleText

    // Selection mode: a check box before every message, made only then (the
    // parts most messages lack are made only for those that have them).
    Item {
        id: checkArea
        width: message.selectionMode ? Style.indicatorSize + Style.margin : 0
        height: parent.height
        Loader {
            anchors.centerIn: parent
            active: message.selectionMode
            sourceComponent: CheckBox {
                objectName: "messageCheck:" + message.messageId
                focusPolicy: message.controlsOnTab || activeFocus ? Qt.StrongFocus : Qt.ClickFocus
                checked: message.selected
                onToggled: message.selectionToggled()
                Accessible.name: qsTr("Select message")
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: message.selectionMode
        onClicked: message.selectionToggled()
    }

    MessageBubbleBackground {
        id: bubble
        objectName: "messageBubble:" + message.messageId
        own: message.own
        firstInGroup: message.firstInGroup
        highlighted: message.highlighted || message.selected
        anchors.bottom: parent.bottom
        x: own ? message.width - width - Style.margin : checkArea.width + Style.margin
        width: message.innerWidth + 2 * message.padding
        height: column.implicitHeight + 2 * Style.spacing
        FocusRing {
            objectName: "messageFocusRing"
            control: null
            shown: message.keyCurrent
            radius2: Style.radiusLarge
        }

        Column {
            id: column
            x: message.padding
            y: Style.spacing
            width: message.innerWidth
            spacing: Style.spacingSmall
            MessageHeader {
                id: header
                objectName: "messageHeader"
                width: parent.width
                author: message.own || !message.firstInGroup ? "" : message.author
                time: message.time
                own: message.own
                status: message.indicatorStatus
                // The entry's status, for tests and assistive tools.
                property int deliveryStatus: message.deliveryStatus
                property var messageId: message.messageId
            }
            Loader {
                active: message.forwarded
                visible: active
                sourceComponent: Text {
                    text: qsTr("Forwarded message")
                    font.family: Style.fontFamily
                    font.pixelSize: Style.fontSizeExtraSmall
                    font.italic: true
                    color: Style.textSecondary
                }
            }
            Loader {
                active: message.replyMessageId > 0
                visible: active
                width: parent.width
                sourceComponent: ReplyQuote {
                    objectName: "replyQuote:" + message.messageId
                    sender: message.replySender
                    text: message.replyText
                    onClicked: message.replyQuoteClicked()
                }
            }
            Column {
                id: bodyColumn
                width: message.flatBody ? parent.width + 2 * message.padding : parent.width
                x: message.flatBody ? -message.padding : 0
                spacing: Style.spacingSmall
            }
            Loader {
                active: message.edited || message.failed
                visible: active
                sourceComponent: Row {
                    spacing: Style.spacing
                    Text {
                        objectName: "editedMark:" + message.messageId
                        visible: message.edited
                        text: qsTr("edited")
                        font: Style.captionFont
                        color: Style.textSecondary
                    }
                    Text {
                        visible: message.failed
                        text: qsTr("Not sent")
                        font: Style.captionFont
                        color: Style.error
                    }
                    Text {
                        id: retry
                        objectName: "messageRetry:" + message.messageId
                        visible: message.failed
                        text: qsTr("Retry")
                        font: Style.captionFont
                        color: Style.link
                        activeFocusOnTab: message.controlsOnTab || activeFocus
                        readonly property bool drawsFocusRing: true
                        Keys.onSpacePressed: message.retryRequested()
                        Keys.onReturnPressed: message.retryRequested()
                        Keys.onEnterPressed: message.retryRequested()
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.focusable: true
                        Accessible.onPressAction: message.retryRequested()
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: message.retryRequested()
                        }
                        FocusRing { control: null; shown: retry.activeFocus; radius2: Style.radiusSmall }
                    }
                }
            }
        }
        // Over the body, for the right button only: the message's menu.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            enabled: !message.selectionMode
            // The menu opens over the delegate: the point in its coordinates.
            onClicked: function (mouse) {
                const at = mapToItem(message, mouse.x, mouse.y)
                message.menuRequested(at.x, at.y)
            }
        }
    }
}
