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
    <name>ContactRepository</name>
    <message>
        <source>You</source>
        <translation>Вы</translation>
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
    <name>MessageEntry</name>
    <message>
        <source>Unsupported message type</source>
        <translation>Неподдерживаемый тип сообщения</translation>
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
    <name>TrayPresenter</name>
    <message>
        <source>Minimize to tray</source>
        <translation>Свернуть в трей</translation>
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
</TS>