#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the benchmarks need.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git ca-certificates
  qtbase5-dev qtbase5-private-dev qtdeclarative5-dev qtdeclarative5-private-dev
  qtquickcontrols2-5-dev qtmultimedia5-dev libqt5svg5-dev qtdeclarative5-dev-tools
  qml-module-qtquick2 qml-module-qtquick-controls2 qml-module-qtquick-layouts
  qml-module-qtquick-window2 qml-module-qtqml-models2 qml-module-qtgraphicaleffects
  qml-module-qt-labs-settings qml-module-qt-labs-platform qml-module-qtmultimedia
  libqt5multimedia5-plugins pulseaudio pulseaudio-utils
  libssl-dev openssl libsqlite3-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libopus-dev libogg-dev libspeexdsp-dev libwebrtc-audio-processing-dev
  libargon2-dev rapidjson-dev libfarmhash-dev libabsl-dev libsqlcipher-dev
  libgtest-dev libgmock-dev libbenchmark-dev opus-tools ffmpeg xvfb xauth fonts-lato
  fonts-dosis breeze-icon-theme qttools5-dev-tools qml-module-qttest qml-module-qtquick-shapes
  trayer
  fonts-noto-color-emoji
  libx11-6 libxtst6
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${PACKAGES[@]}"
