#include "portalserver.h"
#include "testappfolder.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The program's command line, run as a user runs it: what it prints and how it ends before any window exists.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void endsBeforeTheWindow_data();
    void endsBeforeTheWindow();
    void secondStartHandsOverToTheFirst();
};

void TestCommandLine::endsBeforeTheWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("lang");

    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << QStringLiteral("quillabrix 0.")
                             << QString() << "C";
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("--server <URL>") << QString()
                          << "C";
    for (const char *bad :
         {"ftp://127.0.0.1/", "file:///tmp/portal/", "127.0.0.1:8642", "http://", "javascript:alert(1)"})
        QTest::newRow(bad) << QStringList{QStringLiteral("--server"), QString::fromLatin1(bad)} << 2 << QString()
                           << QStringLiteral("--server needs an http:// or https:// URL") << "C";
    QTest::newRow("server without a value") << QStringList{QStringLiteral("--server")} << 2 << QString()
                                            << QStringLiteral("Missing value after '--server'") << "C";
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--sever=http://127.0.0.1/")} << 2 << QString()
                                    << QStringLiteral("Unknown option 'sever'") << "C";
    // The program's own texts follow the user's language.
    QTest::newRow("help in Chinese") << QStringList{QStringLiteral("--help")} << 0
                                     << QStringLiteral("游戏服务器的基础网址") << QString() << "zh_CN.UTF-8";
    QTest::newRow("bad server in Chinese")
        << QStringList{QStringLiteral("--server"), QStringLiteral("ftp://127.0.0.1/")} << 2 << QString()
        << QStringLiteral("--server 需要一个带主机名的 http:// 或 https:// 网址") << "zh_CN.UTF-8";
    QTest::newRow("English listed first")
        << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("The game server's base URL") << QString()
        << "zh_CN.UTF-8 en";
}

void TestCommandLine::endsBeforeTheWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QString, lang);

    QProcess program;
    // No display at all: these answers must not need one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // lang: LANG, then the languages the user lists first, if any.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LANG"), lang.section(QLatin1Char(' '), 0, 0));
    if (lang.contains(QLatin1Char(' ')))
        env.insert(QStringLiteral("LANGUAGE"), lang.section(QLatin1Char(' '), 1));
    program.setProcessEnvironment(env);
    program.start(QDir(TestAppFolder::builtAppFolder()).filePath(QStringLiteral("quillabrix")), arguments);
    QVERIFY2(program.waitForFinished(20000), "the program did not end by itself");
    const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    if (!out.isEmpty())
        QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
    if (!err.isEmpty())
        QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    if (exitCode != 0)
        QVERIFY2(stdOut.isEmpty(), qPrintable(stdOut));
}

void TestCommandLine::secondStartHandsOverToTheFirst()
{
    // A data folder of the test's own: the program copied into a folder, what it reads linked from the build's.
    QTemporaryDir folder, runtime;
    const QDir built(TestAppFolder::builtAppFolder());
    for (const QString &name :
         built.entryList({QStringLiteral("ruffle"), QStringLiteral("html"), QStringLiteral("images"),
                          QStringLiteral("*.gif"), QStringLiteral("*.swf")}))
        QVERIFY(QFile::link(built.filePath(name), folder.filePath(name)));
    const QString program = folder.filePath(QStringLiteral("quillabrix"));
    QVERIFY(QFile::copy(built.filePath(QStringLiteral("quillabrix")), program));
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    PortalServer portal;
    QVERIFY(portal.start());
    QProcess first, second;
    first.setProcessEnvironment(env);
    second.setProcessEnvironment(env);
    first.start(program, {QStringLiteral("--server"), portal.baseUrl().toString()});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder.filePath(QStringLiteral("quillabrix.lock"))), 60000);

    // The second start ends at once and says that its server is ignored; the first hears of it.
    second.start(program, {QStringLiteral("--server"), QStringLiteral("http://user:secret@127.0.0.1:1/")});
    QVERIFY2(second.waitForFinished(30000), "the second start did not end by itself");
    QCOMPARE(second.exitCode(), 0);
    const QByteArray secondErr = second.readAllStandardError();
    QVERIFY2(secondErr.contains("--server http://127.0.0.1:1/ is ignored"), secondErr.constData());
    QByteArray firstErr;
    QTRY_VERIFY_WITH_TIMEOUT((firstErr += first.readAllStandardError())
                                 .contains("handed over to this one (it was given --server http://127.0.0.1:1/"),
                             30000);
    QVERIFY(!(firstErr + secondErr).contains("secret"));
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    QVERIFY(first.waitForFinished(30000));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
