#!/usr/bin/env bash
# Brings the catalogues' sources up to date with the QML tree: "_base" holds
# the strings of the controls and the common components, "zorvek" the product
# texts. Only ru_RU is translated; the en_US catalogues stay empty.
# Usage: update.sh [catalogue directory]   (LUPDATE names the lupdate to use)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here}"
lupdate="${LUPDATE:-lupdate}"
cd "$here/.."
product=(com/desktop/target/CustomTexts.qml)
mapfile -t base < <(find com/desktop -name '*.qml' -o -name '*.js' | grep -v -x -F "${product[0]}" | sort)
"$lupdate" -no-obsolete -locations none "${base[@]}" -ts "$out/_base_ru_RU.ts"
"$lupdate" -no-obsolete -locations none "${product[@]}" -ts "$out/zorvek_ru_RU.ts"
