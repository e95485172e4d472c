import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.target 1.0
import ".."

// The first start: the product's pages, then on to signing in.
TopLevelPage {
    id: view
    objectName: "onboardingView"
    property int pageIndex: 0
    readonly property var pages: CustomTexts.onboardingPages
    readonly property bool lastPage: pageIndex >= pages.length - 1

    title: pages[pageIndex].title
    text: pages[pageIndex].text

    function next() {
        if (lastPage)
            globalNavigation.showRegistration()
        else
            ++pageIndex
    }

    Keys.onReturnPressed: next()
    Keys.onEnterPressed: next()
    Keys.onRightPressed: if (!lastPage) ++pageIndex
    Keys.onLeftPressed: if (pageIndex > 0) --pageIndex

    Button {
        objectName: "onboardingSkip"
        flat: true
        visible: !view.lastPage
        text: qsTr("Skip")
        onClicked: globalNavigation.showRegistration()
    }
    Button {
        objectName: "onboardingNext"
        highlighted: true
        text: view.lastPage ? qsTr("Get started") : qsTr("Next")
        onClicked: view.next()
    }

    // Where in the pages the user is.
    footer: Item {
        implicitHeight: Style.headerHeight
        Row {
            objectName: "onboardingPager"
            anchors.centerIn: parent
            spacing: Style.spacing
            Repeater {
                model: view.pages.length
                Rectangle {
                    width: Style.spacing
                    height: Style.spacing
                    radius: width / 2
                    color: index === view.pageIndex ? Style.accent : Style.border
                }
            }
        }
    }
}
