#pragma once

// Makes the QML modules com.desktop.controls, com.desktop.common and
// com.desktop.target (qrc:/qml/imports/...), their images and the "_base" and
// "zorvek" catalogues (:/i18n) available. Safe to call more than once.
void registerQmlResources();
