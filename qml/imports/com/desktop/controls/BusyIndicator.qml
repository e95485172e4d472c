import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import QtQuick.Shapes 1.15
import com.desktop.controls 1.0

T.BusyIndicator {
    id: control
    implicitWidth: 32
    implicitHeight: 32
    padding: 2
    Accessible.role: Accessible.Animation
    Accessible.name: qsTr("Loading")

    contentItem: Item {
        implicitWidth: 28
        implicitHeight: 28
        visible: control.running
        RotationAnimator on rotation {
            running: control.running && control.visible
            from: 0; to: 360; duration: 1000; loops: Animation.Infinite
        }
        Shape {
            id: shape
            anchors.fill: parent
            // The multisampled layer only while shown: a stopped indicator
            // would keep its offscreen buffers for as long as it exists.
            layer.enabled: shape.visible
            layer.samples: 4
            layer.smooth: true
            ShapePath {
                strokeColor: Style.accent
                strokeWidth: 3
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc {
                    centerX: shape.width / 2; centerY: shape.height / 2
                    radiusX: shape.width / 2 - 2; radiusY: shape.height / 2 - 2
                    startAngle: -90; sweepAngle: 270
                }
            }
        }
    }
}
