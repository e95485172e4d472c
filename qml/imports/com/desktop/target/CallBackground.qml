import QtQuick 2.15
import com.desktop.controls 1.0

// The dark surface behind a call, the same in both themes.
Rectangle {
    gradient: Gradient {
        GradientStop { position: 0.0; color: ColorScheme.color("19") }
        GradientStop { position: 1.0; color: ColorScheme.color("18") }
    }
}
