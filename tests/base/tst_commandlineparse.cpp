#include "base/shell/commandline.h"
#include "base/translations.h"

#include <QTest>

// The command line read into what the program does; printing it and ending are the program's (tests/shell).
class TestCommandLineParse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3")); }
    void readsTheArguments_data();
    void readsTheArguments();
};

void TestCommandLineParse::readsTheArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode"); // -1: the program runs
    QTest::addColumn<bool>("toStdout");
    QTest::addColumn<QString>("text"); // printed: a part of it; running: the server's URL

    QTest::newRow("nothing") << QStringList{} << -1 << false << QStringLiteral("http://127.0.0.1:8642/");
    QTest::newRow("server") << QStringList{QStringLiteral("--server"), QStringLiteral("https://games.test/portal/")}
                            << -1 << false << QStringLiteral("https://games.test/portal/");
    QTest::newRow("server without its final slash") << QStringList{QStringLiteral("--server=HTTP://games.test:81/a/b")}
                                                    << -1 << false << QStringLiteral("http://games.test:81/a/b/");
    QTest::newRow("help") << QStringList{QStringLiteral("-h")} << 0 << true
                          << QStringLiteral("Usage: quillabrix [options]\n");
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << true
                             << QStringLiteral("quillabrix 1.2.3\n");
    QTest::newRow("bad server, its password not echoed")
        << QStringList{QStringLiteral("--server"), QStringLiteral("ftp://me:secret@games.test/")} << 2 << false
        << QStringLiteral("quillabrix: --server needs an http:// or https:// URL with a host, not "
                          "'ftp://games.test/'\n");
    QTest::newRow("positional") << QStringList{QStringLiteral("game.swf")} << 2 << false
                                << QStringLiteral("quillabrix: unexpected argument 'game.swf'\n"
                                                  "Try 'quillabrix --help'.\n");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--sever=http://games.test/")} << 2 << false
                                    << QStringLiteral(
                                           "quillabrix: Unknown option 'sever'.\nTry 'quillabrix --help'.\n");
}

void TestCommandLineParse::readsTheArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, toStdout);
    QFETCH(QString, text);

    const Translations english(QLocale::c());
    arguments.prepend(QStringLiteral("/usr/bin/quillabrix"));
    const CommandLine line = commandline::parse(arguments, english, QUrl(QStringLiteral("http://127.0.0.1:8642/")));
    if (exitCode < 0) {
        QCOMPARE(line.action, CommandLine::Action::Run);
        QCOMPARE(line.server.toString(), text);
        QCOMPARE(line.serverGiven, arguments.size() > 1);
        return;
    }
    QCOMPARE(line.action, CommandLine::Action::PrintAndExit);
    QCOMPARE(line.exitCode, exitCode);
    QCOMPARE(line.stream, toStdout ? CommandLine::Stream::Out : CommandLine::Stream::Err);
    QVERIFY2(line.text.contains(text), qPrintable(line.text));
    QVERIFY2(line.text.endsWith(QLatin1Char('\n')), qPrintable(line.text));
}

QTEST_GUILESS_MAIN(TestCommandLineParse)
#include "tst_commandlineparse.moc"
