<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>CustomTexts</name>
    <message>
        <source>Zorvek</source>
        <translation>Zorvek</translation>
    </message>
    <message>
        <source>Private by design</source>
        <translation>Конфиденциальность по умолчанию</translation>
    </message>
    <message>
        <source>Every message and call is end-to-end encrypted. Only you and the people you talk to can read them.</source>
        <translation>Все сообщения и звонки защищены сквозным шифрованием. Прочитать их можете только вы и ваши собеседники.</translation>
    </message>
    <message>
        <source>All your devices</source>
        <translation>Все ваши устройства</translation>
    </message>
    <message>
        <source>Link your phone and this computer: your conversations follow you.</source>
        <translation>Свяжите телефон и этот компьютер: ваши переписки всегда с вами.</translation>
    </message>
    <message>
        <source>Free of ads</source>
        <translation>Без рекламы</translation>
    </message>
    <message>
        <source>No advertising and no tracking, now and later.</source>
        <translation>Никакой рекламы и слежки — ни сейчас, ни потом.</translation>
    </message>
    <message>
        <source>A new version is available</source>
        <translation>Доступна новая версия</translation>
    </message>
    <message>
        <source>Install the update to keep your messages safe and get the latest features.</source>
        <translation>Установите обновление, чтобы ваши сообщения оставались в безопасности и появились новые возможности.</translation>
    </message>
    <message>
        <source>Update now</source>
        <translation>Обновить</translation>
    </message>
</context>
</TS>
