<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>AccountPasswordDialog</name>
    <message>
        <source>Account password</source>
        <translation>Пароль аккаунта</translation>
    </message>
    <message>
        <source>The account password is changed.</source>
        <translation>Пароль аккаунта изменён.</translation>
    </message>
    <message>
        <source>The current password is wrong.</source>
        <translation>Текущий пароль неверен.</translation>
    </message>
    <message>
        <source>The new password is the current one.</source>
        <translation>Новый пароль совпадает с текущим.</translation>
    </message>
    <message>
        <source>No connection. Try again later.</source>
        <translation>Нет соединения. Попробуйте позже.</translation>
    </message>
    <message>
        <source>The password could not be changed.</source>
        <translation>Не удалось изменить пароль.</translation>
    </message>
    <message>
        <source>Current password</source>
        <translation>Текущий пароль</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Новый пароль</translation>
    </message>
    <message>
        <source>Repeat the new password</source>
        <translation>Повторите новый пароль</translation>
    </message>
    <message>
        <source>The passwords differ.</source>
        <translation>Пароли не совпадают.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Изменить</translation>
    </message>
</context>
<context>
    <name>AccountService</name>
    <message>
        <source>Invalid code. Try again.</source>
        <translation>Неверный код. Попробуйте ещё раз.</translation>
    </message>
    <message>
        <source>Internal error.</source>
        <translation>Внутренняя ошибка.</translation>
    </message>
    <message>
        <source>Network error.</source>
        <translation>Ошибка сети.</translation>
    </message>
    <message>
        <source>Unknown error.</source>
        <translation>Неизвестная ошибка.</translation>
    </message>
</context>
<context>
    <name>AddMembersDialog</name>
    <message>
        <source>Add members</source>
        <translation>Добавить участников</translation>
    </message>
    <message>
        <source>Search contacts</source>
        <translation>Поиск контактов</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Контакты</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
</context>
<context>
    <name>AppUtils</name>
    <message>
        <source>All Files (*)</source>
        <translation>Все файлы (*)</translation>
    </message>
    <message>
        <source>Plain text file (*.txt)</source>
        <translation>Текстовый файл (*.txt)</translation>
    </message>
    <message>
        <source>Image files (%1)</source>
        <translation>Изображения (%1)</translation>
    </message>
</context>
<context>
    <name>AppearancePage</name>
    <message>
        <source>Fonts and theme</source>
        <translation>Шрифты и тема</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Тема</translation>
    </message>
    <message>
        <source>Message font size</source>
        <translation>Размер шрифта сообщений</translation>
    </message>
    <message>
        <source>The quick brown fox jumps over the lazy dog</source>
        <translation>Съешь же ещё этих мягких французских булок</translation>
    </message>
</context>
<context>
    <name>Application</name>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Выход</translation>
    </message>
</context>
<context>
    <name>ApplicationSettings</name>
    <message>
        <source>Small</source>
        <translation>Мелкий</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Средний</translation>
    </message>
    <message>
        <source>Large</source>
        <translation>Крупный</translation>
    </message>
    <message>
        <source>Invalid</source>
        <translation>Недопустимо</translation>
    </message>
</context>
<context>
    <name>AttachmentBar</name>
    <message>
        <source>Files larger than %1 cannot be sent</source>
        <translation>Файлы больше %1 отправить нельзя</translation>
    </message>
    <message numerus="yes">
        <source>No more than %n file(s) can be sent at once</source>
        <translation>
            <numerusform>Можно отправить не больше %n файла за раз</numerusform>
            <numerusform>Можно отправить не больше %n файлов за раз</numerusform>
            <numerusform>Можно отправить не больше %n файлов за раз</numerusform>
        </translation>
    </message>
    <message>
        <source>Folders cannot be sent</source>
        <translation>Папки отправить нельзя</translation>
    </message>
    <message>
        <source>The file cannot be read</source>
        <translation>Файл не читается</translation>
    </message>
    <message>
        <source>This cannot be sent</source>
        <translation>Это отправить нельзя</translation>
    </message>
    <message>
        <source>Some files will not be sent: %1</source>
        <translation>Часть файлов не будет отправлена: %1</translation>
    </message>
    <message>
        <source>Choose files to send</source>
        <translation>Выберите файлы для отправки</translation>
    </message>
    <message>
        <source>Send a picture</source>
        <translation>Отправить картинку</translation>
    </message>
    <message numerus="yes">
        <source>Send %n file(s)</source>
        <translation>
            <numerusform>Отправить %n файл</numerusform>
            <numerusform>Отправить %n файла</numerusform>
            <numerusform>Отправить %n файлов</numerusform>
        </translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Отправить</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Not sent: the picture is damaged or too large</source>
        <translation>Не отправлено: изображение повреждено или слишком велико</translation>
    </message>
    <message>
        <source>Not sent: the file cannot be read</source>
        <translation>Не отправлено: файл не читается</translation>
    </message>
    <message>
        <source>Not sent: it could not be stored on this computer</source>
        <translation>Не отправлено: не удалось сохранить на этом компьютере</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Cancel sending</source>
        <translation>Отменить отправку</translation>
    </message>
</context>
<context>
    <name>BlockedContactsDialog</name>
    <message>
        <source>Blocked contacts</source>
        <translation>Заблокированные контакты</translation>
    </message>
    <message>
        <source>Unblock</source>
        <translation>Разблокировать</translation>
    </message>
    <message>
        <source>Unblock %1</source>
        <translation>Разблокировать: %1</translation>
    </message>
    <message>
        <source>Loading…</source>
        <translation>Загрузка…</translation>
    </message>
    <message>
        <source>Nobody is blocked.</source>
        <translation>Заблокированных нет.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>BlockedContactsPage</name>
    <message>
        <source>Blocked contacts</source>
        <translation>Заблокированные контакты</translation>
    </message>
    <message>
        <source>Unblock</source>
        <translation>Разблокировать</translation>
    </message>
    <message>
        <source>Unblock %1</source>
        <translation>Разблокировать: %1</translation>
    </message>
    <message>
        <source>Loading…</source>
        <translation>Загрузка…</translation>
    </message>
    <message>
        <source>Nobody is blocked.</source>
        <translation>Заблокированных нет.</translation>
    </message>
</context>
<context>
    <name>BubbleDelegate</name>
    <message>
        <source>You</source>
        <translation>Вы</translation>
    </message>
    <message>
        <source>Select message</source>
        <translation>Выбрать сообщение</translation>
    </message>
    <message>
        <source>Forwarded message</source>
        <translation>Пересланное сообщение</translation>
    </message>
    <message>
        <source>edited</source>
        <translation>изменено</translation>
    </message>
    <message>
        <source>Not sent</source>
        <translation>Не отправлено</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Повторить</translation>
    </message>
</context>
<context>
    <name>CallButton</name>
    <message>
        <source>Call</source>
        <translation>Позвонить</translation>
    </message>
</context>
<context>
    <name>CallEntryDelegate</name>
    <message>
        <source>%1, call again</source>
        <translation>%1, позвонить снова</translation>
    </message>
</context>
<context>
    <name>CallListDelegate</name>
    <message>
        <source>Incoming</source>
        <translation>Входящий</translation>
    </message>
    <message>
        <source>Outgoing</source>
        <translation>Исходящий</translation>
    </message>
    <message>
        <source>Missed</source>
        <translation>Пропущенный</translation>
    </message>
    <message>
        <source>Declined</source>
        <translation>Отклонён</translation>
    </message>
    <message>
        <source>Canceled</source>
        <translation>Отменён</translation>
    </message>
</context>
<context>
    <name>CallListDialog</name>
    <message>
        <source>Calls</source>
        <translation>Звонки</translation>
    </message>
    <message>
        <source>Search calls</source>
        <translation>Поиск звонков</translation>
    </message>
    <message>
        <source>No calls found.</source>
        <translation>Звонки не найдены.</translation>
    </message>
    <message>
        <source>No calls yet.</source>
        <translation>Звонков пока нет.</translation>
    </message>
    <message>
        <source>Clear history</source>
        <translation>Очистить историю</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Clear the call history?</source>
        <translation>Очистить историю звонков?</translation>
    </message>
    <message>
        <source>Every call is removed from this list. This cannot be undone.</source>
        <translation>Все звонки будут удалены из этого списка. Это действие нельзя отменить.</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
</context>
<context>
    <name>CallPresenter</name>
    <message>
        <source>Busy</source>
        <translation>Занято</translation>
    </message>
    <message>
        <source>Call ended</source>
        <translation>Звонок завершён</translation>
    </message>
    <message>
        <source>Outgoing call</source>
        <translation>Исходящий звонок</translation>
    </message>
    <message>
        <source>Incoming call</source>
        <translation>Входящий звонок</translation>
    </message>
    <message>
        <source>Call in progress</source>
        <translation>Идёт звонок</translation>
    </message>
    <message>
        <source>Restore connection</source>
        <translation>Восстановление соединения</translation>
    </message>
    <message>
        <source>Establishing connection</source>
        <translation>Установка соединения</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Неизвестная ошибка</translation>
    </message>
    <message>
        <source>Rejected</source>
        <translation>Отклонён</translation>
    </message>
    <message>
        <source>No internet</source>
        <translation>Нет интернета</translation>
    </message>
    <message>
        <source>No answer</source>
        <translation>Нет ответа</translation>
    </message>
    <message>
        <source>Another call in progress!</source>
        <translation>Идёт другой звонок!</translation>
    </message>
    <message>
        <source>Can&apos;t make call. Try again later.</source>
        <translation>Не удалось позвонить. Попробуйте позже.</translation>
    </message>
    <message>
        <source>Can&apos;t make call. Server hasn&apos;t responded.</source>
        <translation>Не удалось позвонить. Сервер не ответил.</translation>
    </message>
    <message>
        <source>Can&apos;t answer the call. No microphone or speaker found.</source>
        <translation>Не удалось ответить на звонок. Нет ни микрофона, ни динамика.</translation>
    </message>
    <message>
        <source>Can&apos;t answer the call. No speaker found.</source>
        <translation>Не удалось ответить на звонок. Динамик не найден.</translation>
    </message>
    <message>
        <source>Can&apos;t answer the call. No microphone found.</source>
        <translation>Не удалось ответить на звонок. Микрофон не найден.</translation>
    </message>
    <message>
        <source>Can&apos;t make call. No microphone or speaker found.</source>
        <translation>Не удалось позвонить. Нет ни микрофона, ни динамика.</translation>
    </message>
    <message>
        <source>Can&apos;t make call. No speaker found.</source>
        <translation>Не удалось позвонить. Динамик не найден.</translation>
    </message>
    <message>
        <source>Can&apos;t make call. No microphone found.</source>
        <translation>Не удалось позвонить. Микрофон не найден.</translation>
    </message>
</context>
<context>
    <name>CallWindow</name>
    <message>
        <source>Call with %1</source>
        <translation>Звонок: %1</translation>
    </message>
    <message>
        <source>Call</source>
        <translation>Звонок</translation>
    </message>
    <message>
        <source>Call time %1</source>
        <translation>Длительность звонка %1</translation>
    </message>
    <message>
        <source>Your microphone is off</source>
        <translation>Ваш микрофон выключен</translation>
    </message>
    <message>
        <source>Decline</source>
        <translation>Отклонить</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Принять</translation>
    </message>
    <message>
        <source>Turn the microphone on</source>
        <translation>Включить микрофон</translation>
    </message>
    <message>
        <source>Turn the microphone off</source>
        <translation>Выключить микрофон</translation>
    </message>
    <message>
        <source>Unmute</source>
        <translation>Вкл. микрофон</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Выкл. микрофон</translation>
    </message>
    <message>
        <source>Hang up</source>
        <translation>Завершить</translation>
    </message>
</context>
<context>
    <name>CaptchaMessageDelegate</name>
    <message>
        <source>Send another picture</source>
        <translation>Прислать другую картинку</translation>
    </message>
</context>
<context>
    <name>Chat</name>
    <message>
        <source>Private messages</source>
        <translation>Личные сообщения</translation>
    </message>
</context>
<context>
    <name>ChatDetailsActions</name>
    <message>
        <source>Mute notifications</source>
        <translation>Без уведомлений</translation>
    </message>
    <message>
        <source>Files and media</source>
        <translation>Файлы и медиа</translation>
    </message>
    <message>
        <source>Leave group</source>
        <translation>Покинуть группу</translation>
    </message>
    <message>
        <source>Delete group</source>
        <translation>Удалить группу</translation>
    </message>
    <message>
        <source>Delete chat</source>
        <translation>Удалить чат</translation>
    </message>
    <message>
        <source>Clear history</source>
        <translation>Очистить историю</translation>
    </message>
</context>
<context>
    <name>ChatDetailsDialog</name>
    <message>
        <source>Group details</source>
        <translation>О группе</translation>
    </message>
    <message>
        <source>Chat details</source>
        <translation>О чате</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Leave the group?</source>
        <translation>Покинуть группу?</translation>
    </message>
    <message>
        <source>You will no longer receive its messages.</source>
        <translation>Вы больше не будете получать её сообщения.</translation>
    </message>
    <message>
        <source>Leave</source>
        <translation>Покинуть</translation>
    </message>
    <message>
        <source>Delete the group?</source>
        <translation>Удалить группу?</translation>
    </message>
    <message>
        <source>Delete the chat?</source>
        <translation>Удалить чат?</translation>
    </message>
    <message>
        <source>The group and its messages are deleted for every member.</source>
        <translation>Группа и её сообщения будут удалены у всех участников.</translation>
    </message>
    <message>
        <source>The chat and its messages are deleted from this device.</source>
        <translation>Чат и его сообщения будут удалены с этого устройства.</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Clear the history?</source>
        <translation>Очистить историю?</translation>
    </message>
    <message>
        <source>The chat&apos;s messages are deleted from this device.</source>
        <translation>Сообщения чата будут удалены с этого устройства.</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>The chat and its messages are deleted from all your devices.</source>
        <translation>Чат и его сообщения будут удалены со всех ваших устройств.</translation>
    </message>
</context>
<context>
    <name>ChatDetailsHeader</name>
    <message>
        <source>1 member</source>
        <translation>1 участник</translation>
    </message>
    <message>
        <source>%1 members</source>
        <translation>Участников: %1</translation>
    </message>
    <message>
        <source>Edit name and picture</source>
        <translation>Изменить название и фото</translation>
    </message>
</context>
<context>
    <name>ChatEditDialog</name>
    <message>
        <source>Edit group</source>
        <translation>Изменить группу</translation>
    </message>
    <message>
        <source>Images (%1)</source>
        <translation>Изображения (%1)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Все файлы (*)</translation>
    </message>
    <message>
        <source>Choose picture</source>
        <translation>Выбрать фото</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Убрать</translation>
    </message>
    <message>
        <source>Group name</source>
        <translation>Название группы</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
</context>
<context>
    <name>ChatFilesDialog</name>
    <message>
        <source>Files and media</source>
        <translation>Файлы и медиа</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Все</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Изображения</translation>
    </message>
    <message>
        <source>Media</source>
        <translation>Медиа</translation>
    </message>
    <message>
        <source>Voice</source>
        <translation>Голосовые</translation>
    </message>
    <message>
        <source>Search files</source>
        <translation>Поиск файлов</translation>
    </message>
    <message>
        <source>Sort</source>
        <translation>Сортировка</translation>
    </message>
    <message>
        <source>Newest first</source>
        <translation>Сначала новые</translation>
    </message>
    <message>
        <source>Oldest first</source>
        <translation>Сначала старые</translation>
    </message>
    <message>
        <source>By name</source>
        <translation>По имени</translation>
    </message>
    <message>
        <source>Largest first</source>
        <translation>Сначала большие</translation>
    </message>
    <message>
        <source>No files here yet.</source>
        <translation>Здесь пока нет файлов.</translation>
    </message>
    <message>
        <source>Send a file</source>
        <translation>Отправить файл</translation>
    </message>
    <message>
        <source>%1 selected</source>
        <translation>Выбрано: %1</translation>
    </message>
    <message>
        <source>Save to folder</source>
        <translation>Сохранить в папку</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>ChatLinkRow</name>
    <message>
        <source>Invitation link</source>
        <translation>Ссылка-приглашение</translation>
    </message>
    <message>
        <source>Copy link</source>
        <translation>Копировать ссылку</translation>
    </message>
</context>
<context>
    <name>ChatListDelegate</name>
    <message>
        <source>Draft: %1</source>
        <translation>Черновик: %1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message numerus="yes">
        <source>%n unread message(s)</source>
        <translation>
            <numerusform>%n непрочитанное сообщение</numerusform>
            <numerusform>%n непрочитанных сообщения</numerusform>
            <numerusform>%n непрочитанных сообщений</numerusform>
        </translation>
    </message>
    <message>
        <source>muted</source>
        <translation>без звука</translation>
    </message>
    <message>
        <source>not sent</source>
        <translation>не отправлено</translation>
    </message>
    <message>
        <source>you were mentioned</source>
        <translation>вас упомянули</translation>
    </message>
</context>
<context>
    <name>ChatListView</name>
    <message>
        <source>Chat list</source>
        <translation>Список чатов</translation>
    </message>
</context>
<context>
    <name>ChatMemberDelegate</name>
    <message>
        <source>Administrator</source>
        <translation>Администратор</translation>
    </message>
    <message>
        <source>Not a member</source>
        <translation>Не участник</translation>
    </message>
    <message>
        <source>Invited</source>
        <translation>Приглашён</translation>
    </message>
    <message>
        <source>%1 (you)</source>
        <translation>%1 (вы)</translation>
    </message>
    <message>
        <source>Actions for %1</source>
        <translation>Действия: %1</translation>
    </message>
    <message>
        <source>Make administrator</source>
        <translation>Сделать администратором</translation>
    </message>
    <message>
        <source>Remove as administrator</source>
        <translation>Снять права администратора</translation>
    </message>
    <message>
        <source>Remove from group</source>
        <translation>Удалить из группы</translation>
    </message>
</context>
<context>
    <name>ChatMembersList</name>
    <message>
        <source>Members</source>
        <translation>Участники</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
    <message>
        <source>Add members</source>
        <translation>Добавить участников</translation>
    </message>
    <message>
        <source>1 administrator</source>
        <translation>1 администратор</translation>
    </message>
    <message>
        <source>%1 administrators</source>
        <translation>Администраторов: %1</translation>
    </message>
    <message>
        <source>Remove from the group?</source>
        <translation>Удалить из группы?</translation>
    </message>
    <message>
        <source>%1 will no longer receive the group&apos;s messages.</source>
        <translation>%1 больше не будет получать сообщения группы.</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
</context>
<context>
    <name>ChatPresenter</name>
    <message>
        <source>%1 was not opened, as it could run a program. Save it to open it yourself.</source>
        <translation>Файл %1 не открыт: он может запустить программу. Сохраните его, чтобы открыть самостоятельно.</translation>
    </message>
    <message>
        <source>No program on this computer opens %1. Save it to open it elsewhere.</source>
        <translation>На этом компьютере нет программы, которая открывает %1. Сохраните файл, чтобы открыть его в другом месте.</translation>
    </message>
    <message>
        <source>Update error. Try again later.</source>
        <translation>Ошибка обновления. Повторите попытку позже.</translation>
    </message>
    <message>
        <source>You can&apos;t leave group because you&apos;re the only administrator. You should make other user administrator or delete group.</source>
        <translation>Вы не можете покинуть группу, так как вы её единственный администратор. Назначьте администратором другого участника или удалите группу.</translation>
    </message>
    <message>
        <source>You can&apos;t leave channel because you&apos;re the only administrator. You should make other user administrator or delete channel.</source>
        <translation>Вы не можете покинуть канал, так как вы его единственный администратор. Назначьте администратором другого участника или удалите канал.</translation>
    </message>
    <message>
        <source>chat</source>
        <translation>чат</translation>
    </message>
    <message>
        <source>group</source>
        <translation>группу</translation>
    </message>
    <message>
        <source>Delete %1 failed.</source>
        <translation>Не удалось удалить %1.</translation>
    </message>
    <message>
        <source>Try again later.</source>
        <translation>Повторите попытку позже.</translation>
    </message>
    <message>
        <source>Close channel failed.</source>
        <translation>Не удалось закрыть канал.</translation>
    </message>
    <message>
        <source>Close group failed.</source>
        <translation>Не удалось закрыть группу.</translation>
    </message>
    <message>
        <source>Network error.</source>
        <translation>Ошибка сети.</translation>
    </message>
    <message>
        <source>Select a new channel administrator to leave the channel</source>
        <translation>Чтобы покинуть канал, выберите нового администратора канала</translation>
    </message>
    <message>
        <source>Select a new group administrator to leave the group</source>
        <translation>Чтобы покинуть группу, выберите нового администратора группы</translation>
    </message>
    <message>
        <source>Clear history failed.</source>
        <translation>Не удалось очистить историю.</translation>
    </message>
    <message>
        <source>Unable to obtain the list of downloaded files.</source>
        <translation>Не удалось получить список загруженных файлов.</translation>
    </message>
    <message>
        <source>This can no longer be sent: its file is not on this computer.</source>
        <translation>Это больше нельзя отправить: его файла нет на этом компьютере.</translation>
    </message>
    <message>
        <source>Not enough rights.</source>
        <translation>Недостаточно прав.</translation>
    </message>
    <message>
        <source>Set Admin failed.</source>
        <translation>Не удалось назначить администратора.</translation>
    </message>
    <message>
        <source>Unable to read the image.</source>
        <translation>Не удалось прочитать изображение.</translation>
    </message>
    <message>
        <source>The name must be 3 to 50 characters long.</source>
        <translation>Название должно содержать от 3 до 50 символов.</translation>
    </message>
    <message>
        <source>Message content not loaded</source>
        <translation>Содержимое сообщения не загружено</translation>
    </message>
    <message>
        <source>Failed to forward message</source>
        <translation>Не удалось переслать сообщение</translation>
    </message>
    <message>
        <source>The chat does not exist.</source>
        <translation>Чат не существует.</translation>
    </message>
    <message>
        <source>Too many messages.</source>
        <translation>Слишком много сообщений.</translation>
    </message>
    <message>
        <source>Can&apos;t record a voice message. No microphone found.</source>
        <translation>Не удалось записать голосовое сообщение. Микрофон не найден.</translation>
    </message>
    <message>
        <source>Can&apos;t play the voice message. No speaker found.</source>
        <translation>Не удалось воспроизвести голосовое сообщение. Динамик не найден.</translation>
    </message>
</context>
<context>
    <name>ChatService</name>
    <message>
        <source>Failed to create chat #%1: %2</source>
        <translation>Не удалось создать чат #%1: %2</translation>
    </message>
    <message>
        <source>Failed to delete chat #%1: %2</source>
        <translation>Не удалось удалить чат #%1: %2</translation>
    </message>
</context>
<context>
    <name>ChatsPanel</name>
    <message>
        <source>Chats</source>
        <translation>Чаты</translation>
    </message>
    <message>
        <source>Found messages</source>
        <translation>Найденные сообщения</translation>
    </message>
    <message>
        <source>New group</source>
        <translation>Новая группа</translation>
    </message>
    <message>
        <source>New chat</source>
        <translation>Новый чат</translation>
    </message>
    <message>
        <source>New chat (%1)</source>
        <translation>Новый чат (%1)</translation>
    </message>
    <message>
        <source>Search messages</source>
        <translation>Поиск сообщений</translation>
    </message>
    <message>
        <source>Search chats and contacts</source>
        <translation>Поиск чатов и контактов</translation>
    </message>
    <message>
        <source>Search messages in %1</source>
        <translation>Искать сообщения в «%1»</translation>
    </message>
    <message>
        <source>No chats yet</source>
        <translation>Чатов пока нет</translation>
    </message>
    <message>
        <source>Start a conversation with the + button above or find people in Contacts.</source>
        <translation>Начните разговор кнопкой + вверху или найдите людей в контактах.</translation>
    </message>
    <message>
        <source>Nothing found</source>
        <translation>Ничего не найдено</translation>
    </message>
    <message>
        <source>No messages hold this text.</source>
        <translation>Сообщений с этим текстом нет.</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Контакты</translation>
    </message>
    <message>
        <source>Contacts found</source>
        <translation>Найденные контакты</translation>
    </message>
    <message>
        <source>No chat or contact matches. People you have not added yet are found by login in Contacts.</source>
        <translation>Ни один чат или контакт не подходит. Тех, кого вы ещё не добавили, можно найти по логину в разделе «Контакты».</translation>
    </message>
    <message>
        <source>Mark as read</source>
        <translation>Отметить как прочитанный</translation>
    </message>
    <message>
        <source>Unmute</source>
        <translation>Включить уведомления</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Выключить уведомления</translation>
    </message>
    <message>
        <source>Delete chat</source>
        <translation>Удалить чат</translation>
    </message>
    <message>
        <source>The chat with %1 and its messages are deleted from this device.</source>
        <translation>Чат с %1 и его сообщения будут удалены с этого устройства.</translation>
    </message>
    <message>
        <source>Delete the chat?</source>
        <translation>Удалить чат?</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Find by login in Contacts</source>
        <translation>Найти по логину в контактах</translation>
    </message>
</context>
<context>
    <name>CodePage</name>
    <message>
        <source>Enter the code</source>
        <translation>Введите код</translation>
    </message>
    <message>
        <source>We sent a code by SMS to %1.</source>
        <translation>Мы отправили код в SMS на номер %1.</translation>
    </message>
    <message>
        <source>We sent a code to %1.</source>
        <translation>Мы отправили код на адрес %1.</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Подтвердить</translation>
    </message>
    <message>
        <source>Confirmation code</source>
        <translation>Код подтверждения</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>Код</translation>
    </message>
    <message>
        <source>Send a new code</source>
        <translation>Отправить новый код</translation>
    </message>
    <message>
        <source>New code in %1 s</source>
        <translation>Новый код через %1 с</translation>
    </message>
</context>
<context>
    <name>ContactDetailsActions</name>
    <message>
        <source>Write</source>
        <translation>Написать</translation>
    </message>
    <message>
        <source>Call</source>
        <translation>Позвонить</translation>
    </message>
    <message>
        <source>Add to contacts</source>
        <translation>Добавить в контакты</translation>
    </message>
    <message>
        <source>Unblock</source>
        <translation>Разблокировать</translation>
    </message>
    <message>
        <source>Block</source>
        <translation>Заблокировать</translation>
    </message>
    <message>
        <source>Remove from contacts</source>
        <translation>Удалить из контактов</translation>
    </message>
</context>
<context>
    <name>ContactDetailsDialog</name>
    <message>
        <source>Contact</source>
        <translation>Контакт</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Block the contact?</source>
        <translation>Заблокировать контакт?</translation>
    </message>
    <message>
        <source>%1 can no longer write to you or call you, and is removed from your contacts.</source>
        <translation>%1 больше не сможет писать и звонить вам и будет удалён из ваших контактов.</translation>
    </message>
    <message>
        <source>Block</source>
        <translation>Заблокировать</translation>
    </message>
</context>
<context>
    <name>ContactDetailsHeader</name>
    <message>
        <source>Login: %1</source>
        <translation>Логин: %1</translation>
    </message>
    <message>
        <source>Blocked: they cannot write to you</source>
        <translation>Заблокирован: не может вам писать</translation>
    </message>
</context>
<context>
    <name>ContactMessageDelegate</name>
    <message>
        <source>Contact %1</source>
        <translation>Контакт %1</translation>
    </message>
    <message>
        <source>Contact</source>
        <translation>Контакт</translation>
    </message>
    <message>
        <source>Show contact</source>
        <translation>Показать контакт</translation>
    </message>
</context>
<context>
    <name>ContactRepository</name>
    <message>
        <source>You</source>
        <translation>Вы</translation>
    </message>
</context>
<context>
    <name>ContactSearchPresenter</name>
    <message>
        <source>Contact has already been added to contact list</source>
        <translation>Контакт уже есть в списке контактов</translation>
    </message>
    <message>
        <source>Contact has been found</source>
        <translation>Контакт найден</translation>
    </message>
    <message>
        <source>Contact hasn&apos;t been found</source>
        <translation>Контакт не найден</translation>
    </message>
    <message>
        <source>Contact search is being in progress</source>
        <translation>Идёт поиск контакта</translation>
    </message>
    <message>
        <source>An error occured</source>
        <translation>Произошла ошибка</translation>
    </message>
</context>
<context>
    <name>ContactsPanel</name>
    <message>
        <source>Contacts</source>
        <translation>Контакты</translation>
    </message>
    <message>
        <source>Search contacts or find by login</source>
        <translation>Поиск контактов или по логину</translation>
    </message>
    <message>
        <source>Contact list</source>
        <translation>Список контактов</translation>
    </message>
    <message>
        <source>Search by login: %1</source>
        <translation>Поиск по логину: %1</translation>
    </message>
    <message>
        <source>No contacts yet</source>
        <translation>Контактов пока нет</translation>
    </message>
    <message>
        <source>Nobody found</source>
        <translation>Никого не найдено</translation>
    </message>
    <message>
        <source>Type a login in the search to find people.</source>
        <translation>Введите логин в поиске, чтобы найти людей.</translation>
    </message>
    <message>
        <source>Check the login and press Enter to search again.</source>
        <translation>Проверьте логин и нажмите Enter, чтобы искать снова.</translation>
    </message>
</context>
<context>
    <name>ContainerPage</name>
    <message>
        <source>Data on this computer</source>
        <translation>Данные на этом компьютере</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Размер</translation>
    </message>
    <message>
        <source>Password of the data</source>
        <translation>Пароль данных</translation>
    </message>
    <message>
        <source>The data is protected by your password; it is asked for at every start.</source>
        <translation>Данные защищены вашим паролем; он запрашивается при каждом запуске.</translation>
    </message>
    <message>
        <source>No password is set: the data opens without one.</source>
        <translation>Пароль не задан: данные открываются без него.</translation>
    </message>
    <message>
        <source>Change the password</source>
        <translation>Изменить пароль</translation>
    </message>
    <message>
        <source>Set a password</source>
        <translation>Задать пароль</translation>
    </message>
    <message>
        <source>Remove the password</source>
        <translation>Удалить пароль</translation>
    </message>
    <message>
        <source>Account keys</source>
        <translation>Ключи аккаунта</translation>
    </message>
    <message>
        <source>Export the keys to a file</source>
        <translation>Экспортировать ключи в файл</translation>
    </message>
    <message>
        <source>Import keys from a file</source>
        <translation>Импортировать ключи из файла</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>Сеанс</translation>
    </message>
    <message>
        <source>Sign out and delete the data on this computer</source>
        <translation>Выйти и удалить данные на этом компьютере</translation>
    </message>
    <message>
        <source>Sign out?</source>
        <translation>Выйти?</translation>
    </message>
    <message>
        <source>The messages and files on this computer are deleted. Export the keys first to read your secret chats elsewhere.</source>
        <translation>Сообщения и файлы на этом компьютере будут удалены. Сначала экспортируйте ключи, чтобы читать секретные чаты на другом устройстве.</translation>
    </message>
    <message>
        <source>Sign out</source>
        <translation>Выйти</translation>
    </message>
</context>
<context>
    <name>ContainerPasswordDialog</name>
    <message>
        <source>Set a password</source>
        <translation>Задать пароль</translation>
    </message>
    <message>
        <source>Change the password</source>
        <translation>Изменить пароль</translation>
    </message>
    <message>
        <source>Remove the password</source>
        <translation>Удалить пароль</translation>
    </message>
    <message>
        <source>The current password is wrong.</source>
        <translation>Текущий пароль неверен.</translation>
    </message>
    <message>
        <source>This password cannot be used.</source>
        <translation>Этот пароль использовать нельзя.</translation>
    </message>
    <message>
        <source>The password is set.</source>
        <translation>Пароль задан.</translation>
    </message>
    <message>
        <source>The password is removed.</source>
        <translation>Пароль удалён.</translation>
    </message>
    <message>
        <source>Current password</source>
        <translation>Текущий пароль</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Новый пароль</translation>
    </message>
    <message>
        <source>Repeat the new password</source>
        <translation>Повторите новый пароль</translation>
    </message>
    <message>
        <source>The passwords differ.</source>
        <translation>Пароли не совпадают.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
</context>
<context>
    <name>ContainerPresenter</name>
    <message>
        <source>File error.</source>
        <translation>Ошибка файла.</translation>
    </message>
</context>
<context>
    <name>ContainerService</name>
    <message>
        <source>Internal error.</source>
        <translation>Внутренняя ошибка.</translation>
    </message>
    <message>
        <source>Password isn&apos;t match.</source>
        <translation>Пароль не совпадает.</translation>
    </message>
    <message>
        <source>Version isn&apos;t supported.</source>
        <translation>Версия не поддерживается.</translation>
    </message>
    <message>
        <source>Account isn&apos;t match.</source>
        <translation>Учётная запись не совпадает.</translation>
    </message>
    <message>
        <source>Data is corrupted.</source>
        <translation>Данные повреждены.</translation>
    </message>
</context>
<context>
    <name>Conversation</name>
    <message>
        <source>Messages</source>
        <translation>Сообщения</translation>
    </message>
    <message>
        <source>To the newest message</source>
        <translation>К последнему сообщению</translation>
    </message>
    <message>
        <source>Cancel selection</source>
        <translation>Отменить выбор</translation>
    </message>
    <message numerus="yes">
        <source>%n selected</source>
        <translation>
            <numerusform>Выбрано: %n</numerusform>
            <numerusform>Выбрано: %n</numerusform>
            <numerusform>Выбрано: %n</numerusform>
        </translation>
    </message>
    <message>
        <source>Copy text</source>
        <translation>Копировать текст</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Переслать</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Reply</source>
        <translation>Ответить</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Изменить</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Выбрать</translation>
    </message>
    <message>
        <source>Delete for everyone</source>
        <translation>Удалить для всех</translation>
    </message>
    <message>
        <source>Delete for me</source>
        <translation>Удалить у меня</translation>
    </message>
    <message>
        <source>Delete messages</source>
        <translation>Удаление сообщений</translation>
    </message>
    <message>
        <source>The messages will be deleted for everyone in the chat.</source>
        <translation>Сообщения будут удалены у всех участников чата.</translation>
    </message>
    <message>
        <source>The messages will be deleted on this device only.</source>
        <translation>Сообщения будут удалены только на этом устройстве.</translation>
    </message>
    <message>
        <source>Your messages will be deleted for everyone, the others&apos; on this device only.</source>
        <translation>Ваши сообщения будут удалены у всех, чужие — только на этом устройстве.</translation>
    </message>
    <message>
        <source>Save files to a folder</source>
        <translation>Сохранить файлы в папку</translation>
    </message>
    <message>
        <source>Delete message</source>
        <translation>Удаление сообщения</translation>
    </message>
    <message>
        <source>The message will be deleted for everyone in the chat.</source>
        <translation>Сообщение будет удалено у всех участников чата.</translation>
    </message>
    <message>
        <source>The message will be deleted on this device only.</source>
        <translation>Сообщение будет удалено только на этом устройстве.</translation>
    </message>
</context>
<context>
    <name>DateDelegate</name>
    <message>
        <source>Today</source>
        <translation>Сегодня</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Вчера</translation>
    </message>
</context>
<context>
    <name>DeletedMessageDelegate</name>
    <message>
        <source>This message was deleted</source>
        <translation>Это сообщение удалено</translation>
    </message>
</context>
<context>
    <name>Design</name>
    <message>
        <source>Light</source>
        <translation>Светлая</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Тёмная</translation>
    </message>
    <message>
        <source>Invalid</source>
        <translation>Недопустимо</translation>
    </message>
</context>
<context>
    <name>DeviceRow</name>
    <message>
        <source>Unknown system</source>
        <translation>Неизвестная система</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>Registered %1</source>
        <translation>Зарегистрировано %1</translation>
    </message>
    <message>
        <source>Unnamed device</source>
        <translation>Устройство без имени</translation>
    </message>
</context>
<context>
    <name>DeviceService</name>
    <message>
        <source>Network error.</source>
        <translation>Ошибка сети.</translation>
    </message>
    <message>
        <source>Unknown error.</source>
        <translation>Неизвестная ошибка.</translation>
    </message>
    <message>
        <source>Invalid ID.</source>
        <translation>Неверный идентификатор.</translation>
    </message>
</context>
<context>
    <name>DevicesPage</name>
    <message>
        <source>Devices</source>
        <translation>Устройства</translation>
    </message>
    <message>
        <source>The device is signed out.</source>
        <translation>Выход на устройстве выполнен.</translation>
    </message>
    <message>
        <source>This device</source>
        <translation>Это устройство</translation>
    </message>
    <message>
        <source>Other devices</source>
        <translation>Другие устройства</translation>
    </message>
    <message>
        <source>Sign out</source>
        <translation>Выйти</translation>
    </message>
    <message>
        <source>Sign out %1</source>
        <translation>Выйти на устройстве %1</translation>
    </message>
    <message>
        <source>You are signed in on no other device.</source>
        <translation>Вы не вошли ни на одном другом устройстве.</translation>
    </message>
    <message>
        <source>Sign out the device?</source>
        <translation>Выйти на устройстве?</translation>
    </message>
    <message>
        <source>%1 is signed out and has to sign in again.</source>
        <translation>На устройстве %1 будет выполнен выход, потребуется войти снова.</translation>
    </message>
</context>
<context>
    <name>DownloadsPage</name>
    <message>
        <source>Automatic downloads</source>
        <translation>Автоматическая загрузка</translation>
    </message>
    <message>
        <source>Download pictures</source>
        <translation>Загружать изображения</translation>
    </message>
    <message>
        <source>Download files</source>
        <translation>Загружать файлы</translation>
    </message>
    <message>
        <source>Files up to %1 MB</source>
        <translation>Файлы до %1 МБ</translation>
    </message>
    <message>
        <source>Largest file downloaded by itself, in megabytes</source>
        <translation>Наибольший файл для автоматической загрузки, в мегабайтах</translation>
    </message>
</context>
<context>
    <name>DropOverlay</name>
    <message>
        <source>Drop files here to send them</source>
        <translation>Перетащите файлы сюда, чтобы отправить</translation>
    </message>
    <message>
        <source>Files larger than %1 cannot be sent</source>
        <translation>Файлы больше %1 отправить нельзя</translation>
    </message>
    <message numerus="yes">
        <source>No more than %n file(s) can be sent at once</source>
        <translation>
            <numerusform>Можно отправить не больше %n файла за раз</numerusform>
            <numerusform>Можно отправить не больше %n файлов за раз</numerusform>
            <numerusform>Можно отправить не больше %n файлов за раз</numerusform>
        </translation>
    </message>
    <message>
        <source>Folders cannot be sent</source>
        <translation>Папки отправить нельзя</translation>
    </message>
    <message>
        <source>These files cannot be sent</source>
        <translation>Эти файлы отправить нельзя</translation>
    </message>
</context>
<context>
    <name>EmailPage</name>
    <message>
        <source>Your e-mail address</source>
        <translation>Ваш адрес электронной почты</translation>
    </message>
    <message>
        <source>We will send a confirmation code to this address.</source>
        <translation>Мы отправим код подтверждения на этот адрес.</translation>
    </message>
    <message>
        <source>Send the code</source>
        <translation>Отправить код</translation>
    </message>
    <message>
        <source>E-mail address</source>
        <translation>Адрес электронной почты</translation>
    </message>
    <message>
        <source>name@example.org</source>
        <translation>name@example.org</translation>
    </message>
    <message>
        <source>This is not an e-mail address</source>
        <translation>Это не адрес электронной почты</translation>
    </message>
</context>
<context>
    <name>ExportFilePresenter</name>
    <message>
        <source>Busy</source>
        <translation>Занято</translation>
    </message>
    <message>
        <source>Nothing to export</source>
        <translation>Нечего экспортировать</translation>
    </message>
    <message>
        <source>Unable to export %1</source>
        <translation>Не удалось экспортировать %1</translation>
    </message>
</context>
<context>
    <name>ExportFilesDialog</name>
    <message>
        <source>Saving files</source>
        <translation>Сохранение файлов</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 из %2</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>FileGrid</name>
    <message>
        <source>Media</source>
        <translation>Медиа</translation>
    </message>
</context>
<context>
    <name>FileList</name>
    <message>
        <source>Files</source>
        <translation>Файлы</translation>
    </message>
</context>
<context>
    <name>FileMessageDelegate</name>
    <message>
        <source>File %1, %2</source>
        <translation>Файл %1, %2</translation>
    </message>
    <message>
        <source>Sending… %1 %</source>
        <translation>Отправка… %1 %</translation>
    </message>
    <message>
        <source>Downloading… %1 %</source>
        <translation>Загрузка… %1 %</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>Не удалось загрузить</translation>
    </message>
    <message>
        <source>Saving…</source>
        <translation>Сохранение…</translation>
    </message>
    <message>
        <source>Save as…</source>
        <translation>Сохранить как…</translation>
    </message>
</context>
<context>
    <name>FormatUtils</name>
    <message>
        <source>Invalid</source>
        <translation>Недопустимо</translation>
    </message>
    <message>
        <source>%1 B</source>
        <translation>%1 Б</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 КБ</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 МБ</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 ГБ</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Вчера</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Сегодня</translation>
    </message>
    <message numerus="yes">
        <source>%n secs</source>
        <comment>duration</comment>
        <translation>
            <numerusform>%n секунда</numerusform>
            <numerusform>%n секунды</numerusform>
            <numerusform>%n секунд</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n mins</source>
        <comment>duration</comment>
        <translation>
            <numerusform>%n минута</numerusform>
            <numerusform>%n минуты</numerusform>
            <numerusform>%n минут</numerusform>
        </translation>
    </message>
    <message>
        <source>%1K</source>
        <translation>%1 тыс.</translation>
    </message>
</context>
<context>
    <name>ForwardDialog</name>
    <message>
        <source>Forward to…</source>
        <translation>Переслать в…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>ForwardMediaDialog</name>
    <message>
        <source>Forward to…</source>
        <translation>Переслать в…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>ImageMessageDelegate</name>
    <message>
        <source>Image</source>
        <translation>Изображение</translation>
    </message>
</context>
<context>
    <name>ImageView</name>
    <message>
        <source>Image</source>
        <translation>Изображение</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Уменьшить</translation>
    </message>
    <message>
        <source>Zoom in</source>
        <translation>Увеличить</translation>
    </message>
    <message>
        <source>Fit to window</source>
        <translation>По размеру окна</translation>
    </message>
</context>
<context>
    <name>ImportDataView</name>
    <message>
        <source>Importing your data</source>
        <translation>Перенос ваших данных</translation>
    </message>
    <message>
        <source>Your chats and contacts are being brought over from your other device. Keep both devices online.</source>
        <translation>Чаты и контакты переносятся с другого вашего устройства. Оставьте оба устройства в сети.</translation>
    </message>
    <message>
        <source>Your data is here</source>
        <translation>Ваши данные перенесены</translation>
    </message>
    <message>
        <source>The import has stopped</source>
        <translation>Перенос остановлен</translation>
    </message>
    <message>
        <source>Connecting to your other device…</source>
        <translation>Подключение к другому устройству…</translation>
    </message>
    <message>
        <source>Importing your contacts: %1%</source>
        <translation>Перенос контактов: %1%</translation>
    </message>
    <message>
        <source>Importing your messages: %1%</source>
        <translation>Перенос сообщений: %1%</translation>
    </message>
    <message>
        <source>Your chats and contacts have been brought over from your other device.</source>
        <translation>Ваши чаты и контакты перенесены с другого устройства.</translation>
    </message>
    <message>
        <source>The data could not be brought over. Keep both devices online and try again, or go on without it.</source>
        <translation>Не удалось перенести данные. Оставьте оба устройства в сети и попробуйте ещё раз или продолжите без них.</translation>
    </message>
    <message>
        <source>Go on without it</source>
        <translation>Продолжить без них</translation>
    </message>
    <message>
        <source>Try again</source>
        <translation>Попробовать ещё раз</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Продолжить</translation>
    </message>
</context>
<context>
    <name>ImportProgress</name>
    <message>
        <source>Sending %1 (%2 left)</source>
        <translation>Отправка %1 (осталось %2)</translation>
    </message>
    <message>
        <source>Stop sending</source>
        <translation>Остановить отправку</translation>
    </message>
</context>
<context>
    <name>KeyTransferDialog</name>
    <message>
        <source>Export the keys</source>
        <translation>Экспорт ключей</translation>
    </message>
    <message>
        <source>Import keys</source>
        <translation>Импорт ключей</translation>
    </message>
    <message>
        <source>The keys are exported.</source>
        <translation>Ключи экспортированы.</translation>
    </message>
    <message>
        <source>The keys could not be written.</source>
        <translation>Не удалось записать ключи.</translation>
    </message>
    <message>
        <source>The keys are imported.</source>
        <translation>Ключи импортированы.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Выбрать…</translation>
    </message>
    <message>
        <source>Password of the file</source>
        <translation>Пароль файла</translation>
    </message>
    <message>
        <source>Repeat the password</source>
        <translation>Повторите пароль</translation>
    </message>
    <message>
        <source>The passwords differ.</source>
        <translation>Пароли не совпадают.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Экспортировать</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Импортировать</translation>
    </message>
</context>
<context>
    <name>LinkEditor</name>
    <message>
        <source>Link</source>
        <translation>Ссылка</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Текст</translation>
    </message>
    <message>
        <source>Link text</source>
        <translation>Текст ссылки</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <source>Link address</source>
        <translation>Адрес ссылки</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Применить</translation>
    </message>
</context>
<context>
    <name>LoginPage</name>
    <message>
        <source>Choose a login</source>
        <translation>Выберите логин</translation>
    </message>
    <message>
        <source>Others find you by your login. It can hold Latin letters, digits and underscores.</source>
        <translation>По логину вас находят другие. В нём могут быть латинские буквы, цифры и знак подчёркивания.</translation>
    </message>
    <message>
        <source>Check and continue</source>
        <translation>Проверить и продолжить</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Логин</translation>
    </message>
    <message>
        <source>Your login</source>
        <translation>Ваш логин</translation>
    </message>
    <message>
        <source>This login holds characters it cannot have</source>
        <translation>В логине есть недопустимые символы</translation>
    </message>
    <message>
        <source>This login is too long</source>
        <translation>Логин слишком длинный</translation>
    </message>
</context>
<context>
    <name>MainWindowView</name>
    <message>
        <source>Chats</source>
        <translation>Чаты</translation>
    </message>
    <message>
        <source>Contact not found</source>
        <translation>Контакт не найден</translation>
    </message>
    <message>
        <source>Message not found</source>
        <translation>Сообщение не найдено</translation>
    </message>
</context>
<context>
    <name>MediaView</name>
    <message>
        <source>Video</source>
        <translation>Видео</translation>
    </message>
    <message>
        <source>This file cannot be played</source>
        <translation>Этот файл нельзя воспроизвести</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Воспроизвести</translation>
    </message>
    <message>
        <source>Back %1 s</source>
        <translation>Назад на %1 с</translation>
    </message>
    <message>
        <source>Forward %1 s</source>
        <translation>Вперёд на %1 с</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>Позиция</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Громкость</translation>
    </message>
</context>
<context>
    <name>MentionSuggestions</name>
    <message>
        <source>Mention suggestions</source>
        <translation>Кого упомянуть</translation>
    </message>
</context>
<context>
    <name>MessageDelegate</name>
    <message>
        <source>You</source>
        <translation>Вы</translation>
    </message>
    <message>
        <source>Unsupported message</source>
        <translation>Неподдерживаемое сообщение</translation>
    </message>
    <message>
        <source>This message was deleted</source>
        <translation>Это сообщение удалено</translation>
    </message>
</context>
<context>
    <name>MessageEditor</name>
    <message>
        <source>Write a message…</source>
        <translation>Напишите сообщение…</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Сообщение</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Отправить</translation>
    </message>
    <message>
        <source>You</source>
        <translation>Вы</translation>
    </message>
    <message>
        <source>Editing</source>
        <translation>Редактирование</translation>
    </message>
    <message>
        <source>Reply to %1</source>
        <translation>Ответ %1</translation>
    </message>
    <message>
        <source>Reply</source>
        <translation>Ответ</translation>
    </message>
    <message>
        <source>Attach files</source>
        <translation>Прикрепить файлы</translation>
    </message>
    <message>
        <source>Record a voice message</source>
        <translation>Записать голосовое сообщение</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message numerus="yes">
        <source>The text is longer than %n characters. Send it as a text file?</source>
        <translation>
            <numerusform>Текст длиннее %n символа. Отправить его текстовым файлом?</numerusform>
            <numerusform>Текст длиннее %n символов. Отправить его текстовым файлом?</numerusform>
            <numerusform>Текст длиннее %n символов. Отправить его текстовым файлом?</numerusform>
        </translation>
    </message>
    <message>
        <source>Send as file</source>
        <translation>Отправить файлом</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>This chat takes no messages</source>
        <translation>В этот чат нельзя писать</translation>
    </message>
    <message>
        <source>You are not a member of this chat</source>
        <translation>Вы не участник этого чата</translation>
    </message>
    <message>
        <source>Messages cannot be sent here</source>
        <translation>Здесь нельзя отправлять сообщения</translation>
    </message>
</context>
<context>
    <name>MessageEntry</name>
    <message>
        <source>Unsupported message type</source>
        <translation>Неподдерживаемый тип сообщения</translation>
    </message>
    <message>
        <source>Attachment</source>
        <translation>Вложение</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Изображение</translation>
    </message>
    <message>
        <source>Voice message</source>
        <comment>Default voice message text</comment>
        <translation>Голосовое сообщение</translation>
    </message>
    <message>
        <source>This message was deleted</source>
        <translation>Это сообщение удалено</translation>
    </message>
    <message>
        <source>Captcha</source>
        <translation>Капча</translation>
    </message>
    <message>
        <source>Contact</source>
        <translation>Контакт</translation>
    </message>
    <message>
        <source>Call details</source>
        <comment>Call service default message</comment>
        <translation>Звонок</translation>
    </message>
    <message>
        <source>Incoming call</source>
        <comment>Call service message</comment>
        <translation>Входящий звонок</translation>
    </message>
    <message>
        <source>Outgoing call</source>
        <comment>Call service message</comment>
        <translation>Исходящий звонок</translation>
    </message>
    <message>
        <source>Incoming</source>
        <comment>Call service message result</comment>
        <translation>Входящий</translation>
    </message>
    <message>
        <source>Outgoing</source>
        <comment>Call service message result</comment>
        <translation>Исходящий</translation>
    </message>
    <message>
        <source>Busy</source>
        <comment>Call service message result</comment>
        <translation>Занято</translation>
    </message>
    <message>
        <source>Canceled</source>
        <comment>Call service message result</comment>
        <translation>Отменён</translation>
    </message>
    <message>
        <source>Declined</source>
        <comment>Call service message result</comment>
        <translation>Отклонён</translation>
    </message>
    <message>
        <source>Missed</source>
        <comment>Call service message result</comment>
        <translation>Пропущенный</translation>
    </message>
    <message>
        <source>Error</source>
        <comment>Call service message result</comment>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>%1 created the group &quot;%2&quot;</source>
        <translation>%1 создаёт группу «%2»</translation>
    </message>
    <message>
        <source>%1 added %2 to the group</source>
        <translation>%1 добавляет в группу: %2</translation>
    </message>
    <message>
        <source>%1 excluded %2 from the group</source>
        <translation>%1 исключает из группы: %2</translation>
    </message>
    <message>
        <source>%1 left the group</source>
        <translation>%1 покидает группу</translation>
    </message>
    <message>
        <source>%1 changed the group name to &quot;%2&quot;</source>
        <translation>%1 меняет название группы на «%2»</translation>
    </message>
    <message>
        <source>%1 changed the group picture</source>
        <translation>%1 меняет изображение группы</translation>
    </message>
    <message>
        <source>%1 became the admin</source>
        <translation>%1 теперь администратор</translation>
    </message>
    <message>
        <source>%1 closed the group</source>
        <translation>%1 закрывает группу</translation>
    </message>
    <message>
        <source>%1 removed you</source>
        <translation>%1 исключает вас</translation>
    </message>
    <message>
        <source>%1 joined the group</source>
        <translation>%1 вступает в группу</translation>
    </message>
    <message>
        <source>%1 started a conference call</source>
        <translation>%1 начинает групповой звонок</translation>
    </message>
    <message>
        <source>Conference call ended at %1</source>
        <translation>Групповой звонок завершён в %1</translation>
    </message>
    <message>
        <source>(duration %2)</source>
        <translation>(длительность %2)</translation>
    </message>
    <message>
        <source>%1 excluded from admins</source>
        <translation>%1 больше не администратор</translation>
    </message>
    <message>
        <source>Yours contact joined %1</source>
        <translation>Ваш контакт теперь в %1</translation>
    </message>
    <message>
        <source>%1 took a screenshot</source>
        <translation>%1 делает снимок экрана</translation>
    </message>
    <message>
        <source>Detected a new login into your account from a new device on %1.&lt;br /&gt;Device: %2.&lt;br /&gt;IP address: %3.</source>
        <translation>Обнаружен вход в вашу учётную запись с нового устройства %1.&lt;br /&gt;Устройство: %2.&lt;br /&gt;IP-адрес: %3.</translation>
    </message>
    <message>
        <source>%1 created the channel &quot;%2&quot;</source>
        <translation>%1 создаёт канал «%2»</translation>
    </message>
    <message>
        <source>%1 added %2 to the channel</source>
        <translation>%1 добавляет в канал: %2</translation>
    </message>
    <message>
        <source>%1 excluded %2 from the channel</source>
        <translation>%1 исключает из канала: %2</translation>
    </message>
    <message>
        <source>%1 left the channel</source>
        <translation>%1 покидает канал</translation>
    </message>
    <message>
        <source>%1 changed the channel name to &quot;%2&quot;</source>
        <translation>%1 меняет название канала на «%2»</translation>
    </message>
    <message>
        <source>%1 changed the channel picture</source>
        <translation>%1 меняет изображение канала</translation>
    </message>
    <message>
        <source>%1 closed the channel</source>
        <translation>%1 закрывает канал</translation>
    </message>
    <message>
        <source>%1 joined the channel</source>
        <translation>%1 вступает в канал</translation>
    </message>
    <message>
        <source>Unknown service message type</source>
        <translation>Неизвестный тип служебного сообщения</translation>
    </message>
</context>
<context>
    <name>MessageSearchList</name>
    <message>
        <source>Found messages</source>
        <translation>Найденные сообщения</translation>
    </message>
</context>
<context>
    <name>MessagesSearchPresenter</name>
    <message numerus="yes">
        <source>Found %n messages</source>
        <comment>header text</comment>
        <translation>
            <numerusform>Найдено %n сообщение</numerusform>
            <numerusform>Найдено %n сообщения</numerusform>
            <numerusform>Найдено %n сообщений</numerusform>
        </translation>
    </message>
    <message>
        <source>Messages search</source>
        <translation>Поиск сообщений</translation>
    </message>
</context>
<context>
    <name>MultimediaViewer</name>
    <message>
        <source>Media viewer</source>
        <translation>Просмотр медиафайлов</translation>
    </message>
    <message>
        <source>The file could not be opened</source>
        <translation>Не удалось открыть файл</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Предыдущий</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Следующий</translation>
    </message>
    <message>
        <source>%1 from %2</source>
        <translation>%1 из %2</translation>
    </message>
    <message>
        <source>Save as…</source>
        <translation>Сохранить как…</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Переслать</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>NeedRecreateContainer</name>
    <message>
        <source>Your data needs to be set up again</source>
        <translation>Данные нужно настроить заново</translation>
    </message>
    <message>
        <source>The encrypted storage of this computer cannot be used any more. Its messages are lost on this computer; sign in again to get your account back.</source>
        <translation>Зашифрованным хранилищем этого компьютера больше нельзя пользоваться. Его сообщения на этом компьютере потеряны; войдите снова, чтобы вернуть свою учётную запись.</translation>
    </message>
    <message>
        <source>Set up again</source>
        <translation>Настроить заново</translation>
    </message>
</context>
<context>
    <name>NewChatDialog</name>
    <message>
        <source>New chat</source>
        <translation>Новый чат</translation>
    </message>
    <message>
        <source>Search contacts</source>
        <translation>Поиск контактов</translation>
    </message>
    <message>
        <source>New group</source>
        <translation>Новая группа</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Контакты</translation>
    </message>
    <message>
        <source>No contacts yet. Find people in Contacts.</source>
        <translation>Контактов пока нет. Найдите людей в разделе «Контакты».</translation>
    </message>
    <message>
        <source>Nobody found</source>
        <translation>Никого не найдено</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Find by login in Contacts</source>
        <translation>Найти по логину в контактах</translation>
    </message>
</context>
<context>
    <name>NewGroupDialog</name>
    <message>
        <source>New channel</source>
        <translation>Новый канал</translation>
    </message>
    <message>
        <source>New group</source>
        <translation>Новая группа</translation>
    </message>
    <message>
        <source>Channel name</source>
        <translation>Название канала</translation>
    </message>
    <message>
        <source>Group name</source>
        <translation>Название группы</translation>
    </message>
    <message>
        <source>Channel: only administrators post</source>
        <translation>Канал: пишут только администраторы</translation>
    </message>
    <message>
        <source>Add members</source>
        <translation>Добавить участников</translation>
    </message>
    <message>
        <source>%1 of %2 members</source>
        <translation>%1 из %2 участников</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Контакты</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
    <message>
        <source>No contacts yet. Find people in Contacts.</source>
        <translation>Контактов пока нет. Найдите людей в разделе «Контакты».</translation>
    </message>
    <message>
        <source>Nobody found</source>
        <translation>Никого не найдено</translation>
    </message>
</context>
<context>
    <name>NotificationPopup</name>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>NotificationPresenter</name>
    <message>
        <source>New message</source>
        <translation>Новое сообщение</translation>
    </message>
</context>
<context>
    <name>NotificationsPage</name>
    <message>
        <source>Notifications</source>
        <translation>Уведомления</translation>
    </message>
    <message>
        <source>Popups</source>
        <translation>Всплывающие окна</translation>
    </message>
    <message>
        <source>Show notifications</source>
        <translation>Показывать уведомления</translation>
    </message>
    <message>
        <source>Play a sound</source>
        <translation>Воспроизводить звук</translation>
    </message>
    <message>
        <source>Show the sender</source>
        <translation>Показывать отправителя</translation>
    </message>
    <message>
        <source>Show the message text</source>
        <translation>Показывать текст сообщения</translation>
    </message>
    <message>
        <source>Place on the screen</source>
        <translation>Место на экране</translation>
    </message>
    <message>
        <source>Top left</source>
        <translation>Слева вверху</translation>
    </message>
    <message>
        <source>Top right</source>
        <translation>Справа вверху</translation>
    </message>
    <message>
        <source>Bottom left</source>
        <translation>Слева внизу</translation>
    </message>
    <message>
        <source>Bottom right</source>
        <translation>Справа внизу</translation>
    </message>
    <message>
        <source>At most on the screen at once</source>
        <translation>Не больше на экране одновременно</translation>
    </message>
    <message>
        <source>Notifications at once</source>
        <translation>Уведомлений одновременно</translation>
    </message>
    <message>
        <source>Tray</source>
        <translation>Область уведомлений</translation>
    </message>
    <message>
        <source>Keep running in the tray when the window is closed</source>
        <translation>Оставаться в области уведомлений при закрытии окна</translation>
    </message>
    <message>
        <source>Show unread messages on the tray icon</source>
        <translation>Показывать непрочитанные на значке в области уведомлений</translation>
    </message>
</context>
<context>
    <name>OnboardingView</name>
    <message>
        <source>Skip</source>
        <translation>Пропустить</translation>
    </message>
    <message>
        <source>Get started</source>
        <translation>Начать</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Далее</translation>
    </message>
</context>
<context>
    <name>OpenContainerModel</name>
    <message>
        <source>Container opening is already in progress</source>
        <translation>Хранилище уже открывается</translation>
    </message>
    <message>
        <source>The container is already opened</source>
        <translation>Хранилище уже открыто</translation>
    </message>
    <message>
        <source>Invalid container password</source>
        <translation>Неверный пароль хранилища</translation>
    </message>
    <message>
        <source>Unknown container error</source>
        <translation>Неизвестная ошибка хранилища</translation>
    </message>
</context>
<context>
    <name>PasswordPage</name>
    <message>
        <source>Choose a password</source>
        <translation>Придумайте пароль</translation>
    </message>
    <message>
        <source>You sign in as %1 with this password.</source>
        <translation>С этим паролем вы входите как %1.</translation>
    </message>
    <message>
        <source>Create the account</source>
        <translation>Создать учётную запись</translation>
    </message>
    <message>
        <source>The passwords do not match</source>
        <translation>Пароли не совпадают</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>Repeat the password</source>
        <translation>Повторите пароль</translation>
    </message>
</context>
<context>
    <name>PasswordStrength</name>
    <message>
        <source>Strong password</source>
        <translation>Надёжный пароль</translation>
    </message>
    <message>
        <source>Fair password</source>
        <translation>Средний пароль</translation>
    </message>
    <message>
        <source>Weak password</source>
        <translation>Слабый пароль</translation>
    </message>
</context>
<context>
    <name>PhonePage</name>
    <message>
        <source>Your phone number</source>
        <translation>Ваш номер телефона</translation>
    </message>
    <message>
        <source>We will send a confirmation code to this number by SMS.</source>
        <translation>Мы отправим код подтверждения на этот номер в SMS.</translation>
    </message>
    <message>
        <source>Send the code</source>
        <translation>Отправить код</translation>
    </message>
    <message>
        <source>Phone number with the country code</source>
        <translation>Номер телефона с кодом страны</translation>
    </message>
    <message>
        <source>+44 20 7946 0000</source>
        <translation>+7 900 000 00 00</translation>
    </message>
    <message>
        <source>Start with + and the country code, then digits only</source>
        <translation>Начните с + и кода страны, дальше только цифры</translation>
    </message>
</context>
<context>
    <name>ProfilePage</name>
    <message>
        <source>Set up your profile</source>
        <translation>Настройте профиль</translation>
    </message>
    <message>
        <source>Your name is shown to the people you talk to.</source>
        <translation>Ваше имя видят ваши собеседники.</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Готово</translation>
    </message>
    <message>
        <source>Your name</source>
        <translation>Ваше имя</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>This name is too long</source>
        <translation>Имя слишком длинное</translation>
    </message>
    <message>
        <source>Profile</source>
        <translation>Профиль</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>В сети</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Не в сети</translation>
    </message>
    <message>
        <source>Security of the account</source>
        <translation>Безопасность аккаунта</translation>
    </message>
    <message>
        <source>Change the account password</source>
        <translation>Изменить пароль аккаунта</translation>
    </message>
    <message>
        <source>Two-factor authentication</source>
        <translation>Двухфакторная аутентификация</translation>
    </message>
    <message>
        <source>A code from an authenticator app is asked for at every sign-in.</source>
        <translation>При каждом входе запрашивается код из приложения-аутентификатора.</translation>
    </message>
    <message>
        <source>All security options</source>
        <translation>Все параметры безопасности</translation>
    </message>
</context>
<context>
    <name>RegistrationPage</name>
    <message>
        <source>Continue</source>
        <translation>Продолжить</translation>
    </message>
    <message>
        <source>No answer from the server yet. Check your connection: the step goes on as soon as the server is reached.</source>
        <translation>Сервер пока не отвечает. Проверьте подключение: шаг продолжится, как только сервер станет доступен.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Назад</translation>
    </message>
</context>
<context>
    <name>RegistrationService</name>
    <message>
        <source>Unable to connect to the server. Please try again.</source>
        <translation>Не удаётся подключиться к серверу. Попробуйте ещё раз.</translation>
    </message>
    <message>
        <source>Invalid login</source>
        <translation>Неверный логин</translation>
    </message>
    <message>
        <source>Wrong password. Try again.</source>
        <translation>Неверный пароль. Попробуйте ещё раз.</translation>
    </message>
    <message>
        <source>Certificate error</source>
        <translation>Ошибка сертификата</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Неизвестная ошибка</translation>
    </message>
    <message>
        <source>Invalid code</source>
        <translation>Неверный код</translation>
    </message>
    <message>
        <source>Wrong login format</source>
        <translation>Неверный формат логина</translation>
    </message>
    <message>
        <source>Invalid phone number format</source>
        <translation>Неверный формат номера телефона</translation>
    </message>
    <message>
        <source>Wrong email format</source>
        <translation>Неверный формат адреса электронной почты</translation>
    </message>
    <message>
        <source>Invalid verification code</source>
        <translation>Неверный код подтверждения</translation>
    </message>
    <message>
        <source>The code is expired, please request a new one</source>
        <translation>Срок действия кода истёк, запросите новый</translation>
    </message>
    <message>
        <source>Invalid format</source>
        <translation>Неверный формат</translation>
    </message>
    <message>
        <source>To many requests</source>
        <translation>Слишком много запросов</translation>
    </message>
</context>
<context>
    <name>RegistrationView</name>
    <message>
        <source>Unknown error</source>
        <translation>Неизвестная ошибка</translation>
    </message>
    <message>
        <source>This login is already taken. Choose another one.</source>
        <translation>Этот логин уже занят. Выберите другой.</translation>
    </message>
</context>
<context>
    <name>ReplyBar</name>
    <message>
        <source>Cancel editing</source>
        <translation>Отменить редактирование</translation>
    </message>
    <message>
        <source>Cancel reply</source>
        <translation>Отменить ответ</translation>
    </message>
</context>
<context>
    <name>ReplyQuote</name>
    <message>
        <source>Reply to %1: %2</source>
        <translation>Ответ на %1: %2</translation>
    </message>
</context>
<context>
    <name>RichMessageText</name>
    <message>
        <source>Open this link?</source>
        <translation>Открыть эту ссылку?</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
</context>
<context>
    <name>SecurityLevel</name>
    <message>
        <source>The account is protected by every option.</source>
        <translation>Учётная запись защищена всеми способами.</translation>
    </message>
    <message>
        <source>Some protections are off.</source>
        <translation>Часть защиты выключена.</translation>
    </message>
    <message>
        <source>Only the account password protects the account.</source>
        <translation>Учётную запись защищает только пароль.</translation>
    </message>
    <message>
        <source>%1 of %2 options on</source>
        <translation>Включено %1 из %2</translation>
    </message>
</context>
<context>
    <name>SecurityOptionsDialog</name>
    <message>
        <source>Security of the account</source>
        <translation>Безопасность учётной записи</translation>
    </message>
    <message>
        <source>Account password</source>
        <translation>Пароль учётной записи</translation>
    </message>
    <message>
        <source>Asked for when you sign in</source>
        <translation>Запрашивается при входе</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Изменить</translation>
    </message>
    <message>
        <source>Two-factor authentication</source>
        <translation>Двухфакторная аутентификация</translation>
    </message>
    <message>
        <source>On</source>
        <translation>Включена</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Выключена</translation>
    </message>
    <message>
        <source>A code from an authenticator app is asked for at every sign-in.</source>
        <translation>При каждом входе запрашивается код из приложения-аутентификатора.</translation>
    </message>
    <message>
        <source>Turn off</source>
        <translation>Выключить</translation>
    </message>
    <message>
        <source>Turn on</source>
        <translation>Включить</translation>
    </message>
    <message>
        <source>Password of the data on this computer</source>
        <translation>Пароль данных на этом компьютере</translation>
    </message>
    <message>
        <source>Set</source>
        <translation>Задан</translation>
    </message>
    <message>
        <source>Not set</source>
        <translation>Не задан</translation>
    </message>
    <message>
        <source>Asked for at every start.</source>
        <translation>Запрашивается при каждом запуске.</translation>
    </message>
    <message>
        <source>The data opens without a password.</source>
        <translation>Данные открываются без пароля.</translation>
    </message>
    <message>
        <source>Other devices</source>
        <translation>Другие устройства</translation>
    </message>
    <message numerus="yes">
        <source>%n other device(s) signed in</source>
        <translation>
            <numerusform>Вход выполнен ещё на %n устройстве</numerusform>
            <numerusform>Вход выполнен ещё на %n устройствах</numerusform>
            <numerusform>Вход выполнен ещё на %n устройствах</numerusform>
        </translation>
    </message>
    <message>
        <source>No other device is signed in</source>
        <translation>Других устройств со входом нет</translation>
    </message>
    <message>
        <source>Sign out a device you do not know.</source>
        <translation>Выйдите на устройстве, которое вам незнакомо.</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Показать</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Set</source>
        <comment>button</comment>
        <translation>Задать</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Profile</source>
        <translation>Профиль</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Уведомления</translation>
    </message>
    <message>
        <source>Automatic downloads</source>
        <translation>Автоматическая загрузка</translation>
    </message>
    <message>
        <source>Fonts and theme</source>
        <translation>Шрифты и тема</translation>
    </message>
    <message>
        <source>Data on this computer</source>
        <translation>Данные на этом компьютере</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Устройства</translation>
    </message>
    <message>
        <source>Technical information</source>
        <translation>Техническая информация</translation>
    </message>
    <message>
        <source>Blocked contacts</source>
        <translation>Заблокированные контакты</translation>
    </message>
    <message>
        <source>Settings pages</source>
        <translation>Разделы настроек</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>SideBar</name>
    <message>
        <source>Sections</source>
        <translation>Разделы</translation>
    </message>
    <message>
        <source>Menu of %1</source>
        <translation>Меню: %1</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Меню</translation>
    </message>
    <message numerus="yes">
        <source>Chats, %n with unread messages</source>
        <translation>
            <numerusform>Чаты, %n с непрочитанными</numerusform>
            <numerusform>Чаты, %n с непрочитанными</numerusform>
            <numerusform>Чаты, %n с непрочитанными</numerusform>
        </translation>
    </message>
    <message>
        <source>Chats</source>
        <translation>Чаты</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Контакты</translation>
    </message>
    <message>
        <source>New chat</source>
        <translation>Новый чат</translation>
    </message>
    <message>
        <source>New group</source>
        <translation>Новая группа</translation>
    </message>
    <message>
        <source>Blocked contacts</source>
        <translation>Заблокированные контакты</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Calls</source>
        <translation>Звонки</translation>
    </message>
</context>
<context>
    <name>SignInPage</name>
    <message>
        <source>Sign in</source>
        <translation>Войти</translation>
    </message>
    <message>
        <source>Enter the login and the password of your account.</source>
        <translation>Введите логин и пароль своей учётной записи.</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Логин</translation>
    </message>
    <message>
        <source>Your login</source>
        <translation>Ваш логин</translation>
    </message>
</context>
<context>
    <name>SplashView</name>
    <message>
        <source>Starting</source>
        <translation>Запуск</translation>
    </message>
</context>
<context>
    <name>StartPage</name>
    <message>
        <source>Sign in or create an account</source>
        <translation>Войдите или создайте учётную запись</translation>
    </message>
    <message>
        <source>Sign in with your login and password, or create a new account with your e-mail address, your phone number or a login of your choice.</source>
        <translation>Войдите с логином и паролем или создайте новую учётную запись по адресу электронной почты, номеру телефона или выбранному вами логину.</translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation>Войти</translation>
    </message>
    <message>
        <source>Create an account with e-mail</source>
        <translation>Создать по электронной почте</translation>
    </message>
    <message>
        <source>Create an account with a phone number</source>
        <translation>Создать по номеру телефона</translation>
    </message>
    <message>
        <source>Create an account with a login</source>
        <translation>Создать с логином</translation>
    </message>
</context>
<context>
    <name>TechnicalInfoModel</name>
    <message>
        <source>App version</source>
        <translation>Версия приложения</translation>
    </message>
    <message>
        <source>Core version</source>
        <translation>Версия ядра</translation>
    </message>
    <message>
        <source>Qt version</source>
        <translation>Версия Qt</translation>
    </message>
    <message>
        <source>%1 (built against %2)</source>
        <translation>%1 (собрано с %2)</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Сервер</translation>
    </message>
</context>
<context>
    <name>TechnicalInfoPage</name>
    <message>
        <source>Technical information</source>
        <translation>Техническая информация</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Копировать</translation>
    </message>
    <message>
        <source>The information is copied.</source>
        <translation>Информация скопирована.</translation>
    </message>
</context>
<context>
    <name>ThisSessionDestroyed</name>
    <message>
        <source>This session has ended</source>
        <translation>Этот сеанс завершён</translation>
    </message>
    <message>
        <source>This device was signed out from another of your devices and its data here was deleted. Sign in again to go on.</source>
        <translation>Это устройство отключено с другого вашего устройства, и его данные здесь удалены. Войдите снова, чтобы продолжить.</translation>
    </message>
    <message>
        <source>Sign in again</source>
        <translation>Войти снова</translation>
    </message>
</context>
<context>
    <name>TransferRing</name>
    <message>
        <source>Stop, %1 %</source>
        <translation>Остановить, %1 %</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Загрузить</translation>
    </message>
</context>
<context>
    <name>TrayPresenter</name>
    <message>
        <source>Minimize to tray</source>
        <translation>Свернуть в трей</translation>
    </message>
</context>
<context>
    <name>TwoFactorDialog</name>
    <message>
        <source>Turn on two-factor authentication</source>
        <translation>Включить двухфакторную аутентификацию</translation>
    </message>
    <message>
        <source>Turn off two-factor authentication</source>
        <translation>Отключить двухфакторную аутентификацию</translation>
    </message>
    <message>
        <source>Two-factor authentication is on.</source>
        <translation>Двухфакторная аутентификация включена.</translation>
    </message>
    <message>
        <source>Two-factor authentication is off.</source>
        <translation>Двухфакторная аутентификация отключена.</translation>
    </message>
    <message>
        <source>Add this key to your authenticator app, then enter the code it shows.</source>
        <translation>Добавьте этот ключ в приложение-аутентификатор и введите показанный им код.</translation>
    </message>
    <message>
        <source>Enter the code your authenticator app shows now.</source>
        <translation>Введите код, который сейчас показывает приложение-аутентификатор.</translation>
    </message>
    <message>
        <source>Making a key…</source>
        <translation>Создание ключа…</translation>
    </message>
    <message>
        <source>Key: %1</source>
        <translation>Ключ: %1</translation>
    </message>
    <message>
        <source>Copy the key</source>
        <translation>Скопировать ключ</translation>
    </message>
    <message>
        <source>The key is copied.</source>
        <translation>Ключ скопирован.</translation>
    </message>
    <message>
        <source>Six-digit code</source>
        <translation>Шестизначный код</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Turn on</source>
        <translation>Включить</translation>
    </message>
    <message>
        <source>Turn off</source>
        <translation>Отключить</translation>
    </message>
</context>
<context>
    <name>TwoFactorPage</name>
    <message>
        <source>Two-factor authentication</source>
        <translation>Двухфакторная аутентификация</translation>
    </message>
    <message>
        <source>Enter the code your authenticator app shows for this account.</source>
        <translation>Введите код, который приложение-аутентификатор показывает для этой учётной записи.</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Подтвердить</translation>
    </message>
    <message>
        <source>Authentication code</source>
        <translation>Код аутентификации</translation>
    </message>
    <message>
        <source>6 digits</source>
        <translation>6 цифр</translation>
    </message>
</context>
<context>
    <name>UnreadDelegate</name>
    <message>
        <source>Unread messages</source>
        <translation>Непрочитанные сообщения</translation>
    </message>
</context>
<context>
    <name>UpdateView</name>
    <message>
        <source>Version %1</source>
        <translation>Версия %1</translation>
    </message>
    <message>
        <source>Looking for the new version…</source>
        <translation>Поиск новой версии…</translation>
    </message>
</context>
<context>
    <name>View</name>
    <message>
        <source>Unlock your data</source>
        <translation>Откройте свои данные</translation>
    </message>
    <message>
        <source>Your messages on this computer are kept in encrypted storage. Enter its password to open it.</source>
        <translation>Ваши сообщения на этом компьютере хранятся в зашифрованном хранилище. Введите его пароль, чтобы открыть его.</translation>
    </message>
    <message>
        <source>Storage password</source>
        <translation>Пароль хранилища</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>Открыть</translation>
    </message>
</context>
<context>
    <name>VoiceMessageDelegate</name>
    <message>
        <source>Voice message, %1</source>
        <translation>Голосовое сообщение, %1</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Воспроизвести</translation>
    </message>
</context>
<context>
    <name>VoiceRecorder</name>
    <message>
        <source>Recording a voice message</source>
        <translation>Идёт запись голосового сообщения</translation>
    </message>
    <message>
        <source>Cancel recording</source>
        <translation>Отменить запись</translation>
    </message>
    <message>
        <source>Send the voice message</source>
        <translation>Отправить голосовое сообщение</translation>
    </message>
</context>
<context>
    <name>Workspace</name>
    <message>
        <source>No chat open</source>
        <translation>Чат не открыт</translation>
    </message>
    <message>
        <source>Select a chat to start messaging</source>
        <translation>Выберите чат, чтобы начать переписку</translation>
    </message>
    <message>
        <source>Files and media</source>
        <translation>Файлы и медиа</translation>
    </message>
    <message>
        <source>Chat details</source>
        <translation>О чате</translation>
    </message>
</context>
</TS>
