import QtQuick 2.15
import QtQuick.Layouts 1.15
import com.desktop.controls 1.0

// One section of the gallery: a titled card.
Rectangle {
    id: card
    property string title: ""
    default property alias content: column.data
    // As many columns of at least 280 px as the page has room for.
    readonly property int columns: parent ? Math.max(1, Math.floor((parent.width + Style.margin) / (280 + Style.margin))) : 1
    width: parent ? Math.floor((parent.width - (columns - 1) * Style.margin) / columns) : 300
    height: column.implicitHeight + 2 * Style.margin
    radius: Style.radiusLarge
    color: Style.surface
    border.width: Style.borderWidth
    border.color: Style.separator
    ColumnLayout {
        id: column
        x: Style.margin
        y: Style.margin
        width: parent.width - 2 * Style.margin
        spacing: Style.spacing
        Text {
            text: card.title
            font.family: Style.fontFamily
            font.pixelSize: Style.fontSizeExtraSmall
            font.weight: Font.Bold
            color: Style.textSecondary
            font.capitalization: Font.AllUppercase
            font.letterSpacing: 0.5
        }
    }
}
