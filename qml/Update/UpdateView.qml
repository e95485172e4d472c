import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.target 1.0
import ".."

// This version is no longer accepted: the update comes first.
TopLevelPage {
    id: view
    objectName: "updateView"
    title: CustomTexts.updateTitle
    text: CustomTexts.updateText
    image: Theme.icon("download_20", "accent")
    imageSize: Qt.size(64, 64)
}
