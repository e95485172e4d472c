#!/usr/bin/env bash
# Brings the sources of the catalogue "client-desktop" up to date: the
# strings of the desktop's C++ and of the program's QML outside the modules
# (those are "_base" and "zorvek", imports/i18n). ru_RU is translated; en_US
# carries the source texts as its translations, so that it is not empty.
# Usage: update.sh [catalogue directory]   (LUPDATE names the lupdate to use)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here}"
lupdate="${LUPDATE:-lupdate}"
cd "$here/../.."
mapfile -t sources < <( (find qml -path qml/imports -prune -o -name '*.qml' -print; find client-desktop/src -name '*.cpp') | sort)
for locale in en_US ru_RU; do
  "$lupdate" -no-obsolete -locations none -target-language "$locale" "${sources[@]}" -ts "$out/client-desktop_${locale}.ts"
done
# en_US: an untranslated entry takes its source text.
python3 - "$out/client-desktop_en_US.ts" <<'PY'
import sys, xml.etree.ElementTree as ET
path = sys.argv[1]
tree = ET.parse(path)
for message in tree.iter('message'):
    translation = message.find('translation')
    if translation is None or translation.get('type') != 'unfinished':
        continue
    source = message.find('source').text
    if message.get('numerus') == 'yes':
        for form in translation.findall('numerusform'):
            translation.remove(form)
        for _ in range(2):
            ET.SubElement(translation, 'numerusform').text = source
    else:
        translation.text = source
    del translation.attrib['type']
tree.write(path, encoding='utf-8', xml_declaration=True)
PY
