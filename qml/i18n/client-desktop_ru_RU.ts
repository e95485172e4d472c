<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="ru_RU">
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
    <name>Chat</name>
    <message>
        <source>Private messages</source>
        <translation>Личные сообщения</translation>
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
        <source>Password isn't match.</source>
        <translation>Пароль не совпадает.</translation>
    </message>
    <message>
        <source>Version isn't supported.</source>
        <translation>Версия не поддерживается.</translation>
    </message>
    <message>
        <source>Account isn't match.</source>
        <translation>Учётная запись не совпадает.</translation>
    </message>
    <message>
        <source>Data is corrupted.</source>
        <translation>Данные повреждены.</translation>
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
            <numerusform>%n секунда</numerusform><numerusform>%n секунды</numerusform><numerusform>%n секунд</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n mins</source>
        <comment>duration</comment>
        <translation>
            <numerusform>%n минута</numerusform><numerusform>%n минуты</numerusform><numerusform>%n минут</numerusform></translation>
    </message>
    <message>
        <source>%1K</source>
        <translation>%1 тыс.</translation>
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
        <source>Importing</source>
        <translation>Перенос</translation>
    </message>
</context>
<context>
    <name>MainWindowView</name>
    <message>
        <source>Chats</source>
        <translation>Чаты</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Контакты</translation>
    </message>
    <message>
        <source>Calls</source>
        <translation>Звонки</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>New chat</source>
        <translation>Новый чат</translation>
    </message>
    <message>
        <source>No chats yet</source>
        <translation>Чатов пока нет</translation>
    </message>
    <message>
        <source>Your conversations appear here.</source>
        <translation>Здесь появятся ваши разговоры.</translation>
    </message>
    <message>
        <source>Select a chat to start messaging</source>
        <translation>Выберите чат, чтобы начать переписку</translation>
    </message>
</context>
<context>
    <name>NeedRecreateContainer</name>
    <message>
        <source>Your data needs to be set up again</source>
        <translation>Данные нужно настроить заново</translation>
    </message>
    <message>
        <source>The encrypted storage of this computer cannot be used any more. It will be created anew when you sign in.</source>
        <translation>Зашифрованным хранилищем этого компьютера больше нельзя пользоваться. Оно будет создано заново, когда вы войдёте.</translation>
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
        <source>Sign in or create an account</source>
        <translation>Войдите или создайте учётную запись</translation>
    </message>
    <message>
        <source>Sign in with your phone number, e-mail address or login, or create a new account.</source>
        <translation>Войдите по номеру телефона, адресу электронной почты или логину или создайте новую учётную запись.</translation>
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
    <name>ThisSessionDestroyed</name>
    <message>
        <source>This session has ended</source>
        <translation>Этот сеанс завершён</translation>
    </message>
    <message>
        <source>This device was signed out from another of your devices. Sign in again to go on.</source>
        <translation>С этого устройства выполнен выход с другого вашего устройства. Войдите снова, чтобы продолжить.</translation>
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
</context>
</TS>