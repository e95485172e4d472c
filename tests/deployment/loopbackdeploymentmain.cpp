// Runs the loopback deployment on chosen ports so that a client can be run
// against it by hand. Prints the ports, the message service's address and the
// path of the test CA to pin, then each confirmation code it sends and each
// account registered; reads service notices to send from its standard input.

#include "peers/frontpeercontactbytes.h"
#include "peers/loopbackdeployment.h"
#include "peers/loopbackdeploymentstate.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

QByteArray deploymentToolRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool deploymentToolWrite(const QString& path, const QByteArray& data, QFile::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return false;
    return file.setPermissions(permissions);
}

// The CA kept in the directory while it is valid, so that a client built to
// pin it keeps working across runs; a new one otherwise.
std::unique_ptr<TestCertificateAuthority> deploymentToolAuthority(const QString& dir, bool* renewed)
{
    const QString certificatePath = QDir(dir).filePath(QStringLiteral("loopback-ca.pem"));
    const QString keyPath = QDir(dir).filePath(QStringLiteral("loopback-ca.key"));
    const QByteArray certificatePem = deploymentToolRead(certificatePath);
    auto kept = std::make_unique<TestCertificateAuthority>(certificatePem, deploymentToolRead(keyPath));
    const QSslCertificate certificate(certificatePem, QSsl::Pem);
    *renewed = false;
    if (kept->isValid() && certificate.expiryDate() > QDateTime::currentDateTimeUtc().addSecs(3600))
        return kept;
    // Valid for a month, so that a client built to pin it is rebuilt rarely.
    auto fresh = std::make_unique<TestCertificateAuthority>(QStringLiteral("Loopback deployment CA"), 30);
    if (!fresh->isValid() || !QDir().mkpath(dir)
        || !deploymentToolWrite(keyPath, fresh->privateKeyPem(), QFile::ReadOwner | QFile::WriteOwner)
        || !deploymentToolWrite(certificatePath, fresh->certificatePem(),
                                QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther))
        return nullptr;
    *renewed = true;
    return fresh;
}

const char kDeploymentToolCommands[] =
    "commands: preempt <login> [device name] | outdated <login> | current <login> | reauthorize <login> | "
    "devices <login> | help\n";

// One command line of the standard input: a service notice for an account's
// devices, or a look at them.
void deploymentToolCommand(LoopbackDeployment& deployment, const QString& line, QTextStream& out)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    const QString command = words.first();
    if (command == QLatin1String("help") || words.size() < 2) {
        out << kDeploymentToolCommands;
        out.flush();
        return;
    }
    const QByteArray hash = LoopbackAccountDirectory::loginHashOf(words.at(1));
    LoopbackAccountDirectory::Account* account = deployment.accounts().find(hash);
    if (!account) {
        out << "no account " << words.at(1) << "\n";
    } else if (command == QLatin1String("preempt")) {
        const QString name = words.size() > 2 ? QStringList(words.mid(2)).join(QLatin1Char(' ')) : QStringLiteral("Other device");
        deployment.preemptConnections(hash, name.toUtf8());
        out << "preempted " << account->login << "\n";
    } else if (command == QLatin1String("outdated") || command == QLatin1String("current")) {
        deployment.setClientVersionRefused(hash, command == QLatin1String("outdated"));
        out << (command == QLatin1String("outdated") ? "client version refused for " : "client version accepted for ")
            << account->login << "\n";
    } else if (command == QLatin1String("reauthorize")) {
        deployment.forgetCertificates(hash);
        out << "certificates forgotten for " << account->login << "\n";
    } else if (command == QLatin1String("devices")) {
        // An empty answer would look like a command that was never read.
        if (account->devices.isEmpty())
            out << "no devices for " << account->login << "\n";
        for (const LoopbackAccountDirectory::Account::Device& device : account->devices)
            out << "device " << QString::number(quint64(device.hash), 16) << " " << QString::fromUtf8(device.name)
                << " " << QString::fromUtf8(device.address) << "\n";
    } else {
        out << kDeploymentToolCommands;
    }
    out.flush();
}

// SIGTERM and SIGINT end the event loop, so that the state is written
// once more on the way out.
int deploymentToolSignalPipe[2] = {-1, -1};

void deploymentToolOnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(deploymentToolSignalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The loopback front server and message service, for running clients against by hand."));
    parser.addHelpOption();
    const QCommandLineOption frontPort(QStringLiteral("front-port"), QStringLiteral("Front server port (0: free)."),
                                       QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption servicePort(QStringLiteral("service-port"),
                                         QStringLiteral("Message service port (0: free)."), QStringLiteral("port"),
                                         QStringLiteral("0"));
    const QCommandLineOption caDir(QStringLiteral("ca-dir"),
                                   QStringLiteral("Directory keeping the test CA between runs."), QStringLiteral("dir"),
                                   QDir::temp().filePath(QStringLiteral("zorvek-loopback-deployment")));
    const QCommandLineOption account(QStringLiteral("account"),
                                     QStringLiteral("An account to sign in with (repeatable)."),
                                     QStringLiteral("login:password"));
    const QCommandLineOption quit(QStringLiteral("quit"), QStringLiteral("Exit once started (a smoke check)."));
    const QCommandLineOption stateDir(
        QStringLiteral("state-dir"),
        QStringLiteral("Directory keeping the accounts, chats and messages between runs (none: nothing is kept)."),
        QStringLiteral("dir"));
    parser.addOptions({frontPort, servicePort, caDir, account, quit, stateDir});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    bool portsOk = true;
    bool ok = false;
    const uint front = parser.value(frontPort).toUInt(&ok);
    portsOk = ok && front <= 65535;
    const uint service = parser.value(servicePort).toUInt(&ok);
    portsOk = portsOk && ok && service <= 65535;
    if (!portsOk) {
        err << "ports must be numbers from 0 to 65535\n";
        return 2;
    }
    bool renewed = false;
    const std::unique_ptr<TestCertificateAuthority> authority = deploymentToolAuthority(parser.value(caDir), &renewed);
    if (!authority) {
        err << "cannot keep the test CA in " << parser.value(caDir) << "\n";
        return 1;
    }
    LoopbackDeployment deployment(*authority);
    QList<QPair<QString, QString>> accounts;
    for (const QString& entry : parser.values(account)) {
        const int colon = entry.indexOf(QLatin1Char(':'));
        if (colon <= 0) {
            err << "an account is login:password\n";
            return 2;
        }
        accounts.append({entry.left(colon), entry.mid(colon + 1)});
    }
    const QString state = parser.value(stateDir);
    // A client's profile holds the message service's address: a kept state
    // is served on the ports it was served on, when they are free.
    const QString portsPath = state.isEmpty() ? QString() : QDir(state).filePath(QStringLiteral("ports"));
    const QStringList keptPorts =
        portsPath.isEmpty() ? QStringList() : QString::fromLatin1(deploymentToolRead(portsPath)).split(QLatin1Char(' '));
    bool started = false;
    if (front == 0 && service == 0 && keptPorts.size() == 2)
        started = deployment.start(quint16(keptPorts.at(0).toUInt()), quint16(keptPorts.at(1).toUInt()));
    if (!started && !deployment.start(quint16(front), quint16(service))) {
        err << "cannot listen on the chosen ports\n";
        return 1;
    }
    QString stateError;
    if (!state.isEmpty() && !LoopbackDeploymentState::load(deployment, state, &stateError)) {
        err << stateError << " (remove it, or start without it, for an empty deployment)\n";
        return 1;
    }
    for (const auto& entry : qAsConst(accounts)) {
        // A published card, named by the login: without one a search by the
        // login finds nobody. One the account published itself stays.
        const QString& login = entry.first;
        auto& added = deployment.addAccount(login, entry.second);
        if (added.vCard.isEmpty())
            added.vCard = FrontPeerContactBytes::vCard(login.left(1).toUpper() + login.mid(1), QString(), QByteArray(),
                                                       {{1, login}});
    }
    out << "front " << deployment.host() << " " << deployment.frontPort() << "\n"
        << "message-service " << deployment.serviceUrl() << "\n"
        << "ca " << QDir(parser.value(caDir)).absoluteFilePath(QStringLiteral("loopback-ca.pem"))
        << (renewed ? " (new: pin it in the client's build again)" : "") << "\n";
    for (const QByteArray& hash : deployment.accounts().loginHashes())
        out << "account " << deployment.accounts().find(hash)->login << "\n";
    out << "client environment: ZORVEK_TEST_FORCE_TEST_SERVERS=" << deployment.host()
        << " ZORVEK_TEST_FORCE_TEST_PORT=" << deployment.frontPort() << "\n";
    out << kDeploymentToolCommands;
    out.flush();
    // The codes a person types into the client's registration screen.
    QObject::connect(&deployment, &LoopbackDeployment::codeIssued, [&out](const QString& credential, const QByteArray& code) {
        out << "code " << credential << " " << code << "\n";
        out.flush();
    });
    QObject::connect(&deployment, &LoopbackDeployment::accountRegistered, [&out](const QString& login) {
        out << "registered " << login << "\n";
        out.flush();
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QTextStream in(stdin);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        QString line;
        if (!in.readLineInto(&line)) {
            // End of input: no more commands, the deployment goes on.
            input.setEnabled(false);
            return;
        }
        deploymentToolCommand(deployment, line.trimmed(), out);
    });
    // The state is written whenever it changed, at most once a second, and
    // once more at the end.
    QTimer saver;
    QByteArray saved;
    const auto save = [&] {
        const QByteArray now = LoopbackDeploymentState::serialized(deployment);
        if (now == saved)
            return;
        if (LoopbackDeploymentState::save(deployment, state)) {
            saved = now;
        } else {
            err << "cannot keep the deployment's state in " << state << "\n";
            err.flush();
        }
    };
    if (!state.isEmpty()) {
        if (!LoopbackDeploymentState::save(deployment, state)
            || !deploymentToolWrite(portsPath,
                                    QByteArray::number(deployment.frontPort()) + ' ' + QByteArray::number(deployment.servicePort()),
                                    QFile::ReadOwner | QFile::WriteOwner)) {
            err << "cannot keep the deployment's state in " << state << "\n";
            return 1;
        }
        out << "state " << QDir(state).absolutePath() << "\n";
        out.flush();
        QObject::connect(&saver, &QTimer::timeout, save);
        saver.start(1000);
        QObject::connect(&app, &QCoreApplication::aboutToQuit, save);
    }
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, deploymentToolSignalPipe) == 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(deploymentToolSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGTERM, deploymentToolOnSignal);
        std::signal(SIGINT, deploymentToolOnSignal);
    }
    if (parser.isSet(quit)) {
        // Commands piped in are answered before a smoke check ends; input
        // that has nothing yet (a terminal, an idle pipe) is not waited for.
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        if (!::isatty(STDIN_FILENO) && ::poll(&ready, 1, 0) == 1) {
            input.setEnabled(false);
            QString line;
            while (in.readLineInto(&line))
                deploymentToolCommand(deployment, line.trimmed(), out);
        }
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    }
    return app.exec();
}
