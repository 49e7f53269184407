#include "acquisitionfixture.h"
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>

namespace {

using testfiles::contentOf;
using testfiles::filesIn;
using testfiles::httpGet;
using testfiles::treeOf;

constexpr int waitMs = 15000;

// The words of text: the names a test expects, in order.
QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Files this process holds open in folder, named or not: a download's temporary file has no name.
int openFilesIn(const QString &folder)
{
    int count = 0;
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        if (fd.symLinkTarget().startsWith(folder + QLatin1Char('/')))
            ++count;
    }
    return count;
}

// A folder that holds at most limitBytes for the length of a test: a small file system mounted on it, or, where
// this process may not mount one, a limit on the size of any file it writes.
class FullDisk
{
public:
    FullDisk(const QString &folder, qint64 limitBytes) : m_folder(folder)
    {
        const QByteArray options = "size=" + QByteArray::number(limitBytes);
        m_mounted = QDir().mkpath(folder) &&
                    ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
        if (m_mounted)
            return;
        ::getrlimit(RLIMIT_FSIZE, &m_limit);
        const rlimit limit{rlim_t(limitBytes), m_limit.rlim_max};
        m_limited = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        m_signal = std::signal(SIGXFSZ, SIG_IGN); // writes beyond it fail instead
    }
    ~FullDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        if (m_limited)
            ::setrlimit(RLIMIT_FSIZE, &m_limit);
        if (!m_mounted)
            std::signal(SIGXFSZ, m_signal);
    }
    bool isValid() const { return m_mounted || m_limited; }

private:
    QString m_folder;
    bool m_mounted = false;
    bool m_limited = false;
    rlimit m_limit{};
    void (*m_signal)(int) = SIG_DFL;
};

} // namespace

// A game link turned into a library game against the real portal server: signals, files, record and log lines.
class TestGameAcquisition : public QObject, protected AcquisitionFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void installsTheGame_data();
    void installsTheGame();
    void sameGameAgainKeepsOneRow();
    void unreadableLibraryStillGivesTheGame();
    void linkNamingNoGameWritesNothing_data();
    void linkNamingNoGameWritesNothing();
    void linkNamingNoGameLeavesTheRunningDownloadAlone();
    void failedMovieLeavesNoFileAndNoRow_data();
    void failedMovieLeavesNoFileAndNoRow();
    void leftGameIsRecordedWithoutThePlayer();
    void leftGameThatFailsIsStillTheOneOnThePanel();
    void threeGamesInARowAllArrive();
    void theLastLinkIsTheOneShown_data();
    void theLastLinkIsTheOneShown();
    void aGameQueuedTwiceComesOnce_data();
    void aGameQueuedTwiceComesOnce();
    void failedGameClickedAgainArrives();
    void cancelledGameLeavesTheQueue();
    void queueSurvivesARestart();
    void queueFileGivesOnlyUsableGames_data();
    void queueFileGivesOnlyUsableGames();
    void filesOtherGamesNameStay_data();
    void filesOtherGamesNameStay();
    void fullDiskFailsTheDownloadCleanly_data();
    void fullDiskFailsTheDownloadCleanly();
    void cancelStopsSilentlyAndLeavesNoFile();
    void credentialsInUrlsNeverReachTheLog_data();
    void credentialsInUrlsNeverReachTheLog();

private:
    // A link whose answer is the given details, "id|title|description|movie|picture" (URLs relative to the server).
    QUrl answerLink(const QString &id, const QString &title, const QString &movie, const QString &picture) const;
    // Fetches the game behind query and waits for the first progress of its movie.
    void startSlowGame(const QString &query);

    QStringList m_events; // signal names in order, repeated progress folded into one
    QList<QPair<qint64, std::optional<qint64>>> m_progress;
};

void TestGameAcquisition::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(PortalServer::executable()));
}

void TestGameAcquisition::init()
{
    if (!setUpAcquisition())
        return;
    m_events.clear();
    m_progress.clear();
    GameAcquisition *a = m_acquisition.get();
    connect(a, &GameAcquisition::detailsArrived, this, [this](const GameDetails &game) {
        QCOMPARE(game, m_acquisition->game());
        m_events << QStringLiteral("details");
    });
    connect(a, &GameAcquisition::progress, this, [this](qint64 written, std::optional<qint64> announced) {
        if (m_events.value(m_events.size() - 1) != QLatin1String("progress"))
            m_events << QStringLiteral("progress");
        m_progress.append({written, announced});
    });
    connect(a, &GameAcquisition::movieArrived, this, [this](const GameDetails &game, const QString &path) {
        QCOMPARE(path, QDir(flashFolder()).filePath(game.movieFile));
        QCOMPARE(contentOf(path).size(), m_progress.value(m_progress.size() - 1).first);
        m_events << QStringLiteral("movie");
    });
    connect(a, &GameAcquisition::finished, this, [this] { m_events << QStringLiteral("finished"); });
}

void TestGameAcquisition::cleanup()
{
    tearDownAcquisition();
}

void TestGameAcquisition::startSlowGame(const QString &query)
{
    m_acquisition->fetchDetails(link(query));
    QTRY_VERIFY_WITH_TIMEOUT(!m_progress.isEmpty(), waitMs);
    QVERIFY(m_acquisition->isDownloading());
    QVERIFY(openFilesIn(flashFolder()) > 0);
}

void TestGameAcquisition::installsTheGame_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("announced");
    QTest::newRow("Chinese text") << "id=1" << QString::fromUtf8("快乐方块") << true;
    QTest::newRow("text codes kept") << "id=2" << QString::fromUtf8("Xiao Ming#39;s 星际迷宫") << true;
    QTest::newRow("JPEG picture") << "id=7"
                                  << "Moon Lander" << true;
    QTest::newRow("no Content-Length") << "id=4&moviefault=chunked"
                                       << "Pocket Racer" << false;
}

void TestGameAcquisition::installsTheGame()
{
    QFETCH(QString, query);
    QFETCH(QString, title);
    QFETCH(bool, announced);

    m_acquisition->fetchDetails(link(query));
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, waitMs);
    QCOMPARE(m_events, words("details progress movie finished"));
    const AcquisitionResult result = m_results.first();
    QCOMPARE(result.status, AcquisitionResult::Status::Installed);
    QVERIFY(result.recorded);
    QCOMPARE(result.game, m_acquisition->game());
    QCOMPARE(result.game.title, title);
    QVERIFY(!m_acquisition->isDownloading());

    // The movie and the picture, byte for byte as the server serves them, and nothing else beside them.
    const QByteArray movie = httpGet(*m_network, QUrl(result.game.movieUrl));
    QVERIFY(!movie.isEmpty());
    QCOMPARE(m_acquisition->save_path(), QDir(flashFolder()).filePath(result.game.movieFile));
    QCOMPARE(contentOf(m_acquisition->save_path()), movie);
    QCOMPARE(filesIn(flashFolder()), QStringList{result.game.movieFile});
    const QByteArray picture = httpGet(*m_network, QUrl(result.game.pictureUrl));
    QVERIFY(!picture.isEmpty());
    QCOMPARE(m_acquisition->save_path2(), QDir(picFolder()).filePath(result.game.pictureFile));
    QCOMPARE(contentOf(m_acquisition->save_path2()), picture);
    QCOMPARE(filesIn(picFolder()), QStringList{result.game.pictureFile});
    QCOMPARE(openFilesIn(flashFolder()) + openFilesIn(picFolder()), 0);

    // Progress never goes back and ends on the whole movie; the size is told only when the server told it.
    for (int i = 1; i < m_progress.size(); ++i)
        QVERIFY(m_progress.at(i).first >= m_progress.at(i - 1).first);
    QCOMPARE(m_progress.last().first, qint64(movie.size()));
    QCOMPARE(m_progress.last().second, announced ? std::optional<qint64>(movie.size()) : std::nullopt);

    const QVector<GameRecord> rows = m_store->gamesNewestFirst().value_or(QVector<GameRecord>());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().gameId, result.game.gameId);
    QCOMPARE(rows.first().title, title);
    QCOMPARE(rows.first().movieFile, result.game.movieFile);
    QCOMPARE(rows.first().pictureFile, result.game.pictureFile);
    QCOMPARE(rows.first().description, result.game.description);
    QVERIFY(!rows.first().description.isEmpty());
    QVERIFY(m_log->warnings(QStringLiteral("quillabrix.portal")).isEmpty());
}

void TestGameAcquisition::sameGameAgainKeepsOneRow()
{
    for (int round = 1; round <= 2; ++round) {
        m_acquisition->fetchDetails(link(QStringLiteral("id=3")));
        QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), round, waitMs);
        QCOMPARE(m_results.last().status, AcquisitionResult::Status::Installed);
        QVERIFY(m_results.last().recorded);
    }
    QCOMPARE(m_store->count(), std::optional<qint64>(1));
}

void TestGameAcquisition::linkNamingNoGameWritesNothing_data()
{
    QTest::addColumn<QUrl>("gameLink");
    QTest::addColumn<bool>("answered");
    QTest::newRow("unknown id") << link(QStringLiteral("id=999")) << true;
    QTest::newRow("zero") << link(QStringLiteral("answer=0")) << true;
    QTest::newRow("not hex") << link(QStringLiteral("fault=nothex")) << true;
    QTest::newRow("empty body") << link(QStringLiteral("fault=empty")) << true;
    QTest::newRow("error page") << link(QStringLiteral("fault=500")) << true;
    QTest::newRow("movie name climbs out") << link(QStringLiteral("id=4&movie=dotdot")) << true;
    QTest::newRow("movie name empty") << link(QStringLiteral("id=4&movie=empty")) << true;
    QTest::newRow("picture name with backslashes") << link(QStringLiteral("id=4&pic=backslash")) << true;
    QTest::newRow("picture name with a control character") << link(QStringLiteral("id=4&pic=control")) << true;
    // A real movie and picture under an id that the library could never record.
    for (const char *id : {"abc", "1.5", "-3"}) {
        const QString answer =
            QString::fromLatin1(id) + QStringLiteral("|Odd|An odd id|%1|%2")
                                          .arg(m_server.url(QStringLiteral("movies/tiny-tennis.swf")).toString(),
                                               m_server.url(QStringLiteral("pics/tiny-tennis.png")).toString());
        QTest::newRow(qPrintable(QStringLiteral("game id ") + QString::fromLatin1(id)))
            << link(QStringLiteral("answer=") + QString::fromLatin1(QUrl::toPercentEncoding(answer))) << true;
    }
    QTest::newRow("no answer")
        << QUrl(QStringLiteral("http://127.0.0.1:%1/game.asp?id=4").arg(PortalServer::closedPort())) << false;
}

void TestGameAcquisition::linkNamingNoGameWritesNothing()
{
    QFETCH(QUrl, gameLink);
    QFETCH(bool, answered);
    const QStringList before = treeOf(m_folder->path());

    m_acquisition->fetchDetails(gameLink);
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, waitMs);
    QCOMPARE(m_events, words("finished"));
    QCOMPARE(m_results.first().status, AcquisitionResult::Status::NoGame);
    QVERIFY(!m_results.first().errorText.isEmpty());
    QCOMPARE(treeOf(m_folder->path()), before);
    QVERIFY(!QFileInfo::exists(flashFolder()));
    QCOMPARE(m_store->count(), std::optional<qint64>(0));

    // Logged once, naming the link: the refusal with its reason, or the request that brought no answer.
    const QStringList warnings = m_log->warnings(QStringLiteral("quillabrix.portal"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(gameLink.toString()), qPrintable(warnings.first()));
    if (answered)
        QVERIFY2(warnings.first().contains(m_results.first().errorText), qPrintable(warnings.first()));
}

void TestGameAcquisition::linkNamingNoGameLeavesTheRunningDownloadAlone()
{
    startSlowGame(QStringLiteral("id=4&moviefault=trickle-300"));
    m_acquisition->fetchDetails(link(QStringLiteral("id=999")));
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 2, waitMs);
    QCOMPARE(m_results.at(0).status, AcquisitionResult::Status::NoGame);
    QCOMPARE(m_results.at(1).status, AcquisitionResult::Status::Installed);
    QCOMPARE(m_results.at(1).game.gameId, QStringLiteral("4"));
    QCOMPARE(m_store->count(), std::optional<qint64>(1));
    QCOMPARE(QFileInfo(QDir(flashFolder()).filePath(QStringLiteral("pocket-racer.swf"))).size(), 3000);
}

void TestGameAcquisition::failedMovieLeavesNoFileAndNoRow_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("cut short") << "short";
    QTest::newRow("404") << "404";
    QTest::newRow("500") << "500";
    QTest::newRow("empty") << "empty";
}

void TestGameAcquisition::failedMovieLeavesNoFileAndNoRow()
{
    QFETCH(QString, fault);

    m_acquisition->fetchDetails(link(QStringLiteral("id=4&moviefault=") + fault));
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, waitMs);
    QVERIFY(!m_events.contains(QLatin1String("movie")));
    const AcquisitionResult result = m_results.first();
    QCOMPARE(result.status, AcquisitionResult::Status::Failed);
    QCOMPARE(result.game.movieFile, QStringLiteral("pocket-racer.swf"));
    QVERIFY(!result.errorText.isEmpty());
    QVERIFY(filesIn(flashFolder()).isEmpty());
    QCOMPARE(openFilesIn(flashFolder()) + openFilesIn(picFolder()), 0);
    QVERIFY(filesIn(picFolder()).isEmpty());
    QCOMPARE(m_store->count(), std::optional<qint64>(0));

    const QStringList warnings = m_log->warnings(QStringLiteral("quillabrix.portal"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(result.game.movieUrl), qPrintable(warnings.first()));
    QVERIFY2(warnings.first().contains(result.errorText), qPrintable(warnings.first()));
}

void TestGameAcquisition::leftGameIsRecordedWithoutThePlayer()
{
    startSlowGame(QStringLiteral("id=4&moviefault=trickle-200"));
    m_acquisition->abandon();
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, waitMs);
    QCOMPARE(m_events, words("details progress finished"));
    QCOMPARE(m_results.first().status, AcquisitionResult::Status::Installed);
    QVERIFY(m_results.first().recorded);
    QVERIFY(!m_results.first().waitedFor);
    QCOMPARE(filesIn(picFolder()), words("pocket-racer.png"));
    QCOMPARE(m_store->count(), std::optional<qint64>(1));

    // Leaving one download does not carry over to the next game.
    m_acquisition->fetchDetails(link(QStringLiteral("id=5")));
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 2, waitMs);
    QVERIFY(m_results.last().waitedFor);
    QCOMPARE(m_store->count(), std::optional<qint64>(2));
}

// The panel keeps showing the game the user left: its failure is told there, not left at "Connecting ...".
void TestGameAcquisition::leftGameThatFailsIsStillTheOneOnThePanel()
{
    // The user opens the library as soon as the game is announced, before its movie fails.
    connect(m_acquisition.get(), &GameAcquisition::detailsArrived, this, [this] { m_acquisition->abandon(); });
    m_acquisition->fetchDetails(link(QStringLiteral("id=4&moviefault=html")));
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, waitMs);
    QCOMPARE(m_results.first().status, AcquisitionResult::Status::Failed);
    QVERIFY(!m_results.first().waitedFor);
    QVERIFY(m_results.first().onPanel);
}

void TestGameAcquisition::threeGamesInARowAllArrive()
{
    // Game 4 comes in slowly; 5 and 7 are clicked while it does, 7 last: 7 goes first, 4 goes on, then 5.
    startSlowGame(QStringLiteral("id=4&moviefault=trickle-300"));
    m_acquisition->fetchDetails(link(QStringLiteral("id=5")));
    m_acquisition->fetchDetails(link(QStringLiteral("id=7")));
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 3, 3 * waitMs);
    QStringList order;
    for (const AcquisitionResult &result : std::as_const(m_results)) {
        QCOMPARE(result.status, AcquisitionResult::Status::Installed);
        QVERIFY(result.recorded);
        QCOMPARE(result.waitedFor, result.game.gameId == QLatin1String("7"));
        order << result.game.gameId;
    }
    QCOMPARE(order, words("7 4 5"));
    QCOMPARE(m_events.count(QStringLiteral("movie")), 1);
    QCOMPARE(m_acquisition->game().gameId, QStringLiteral("7"));
    QCOMPARE(filesIn(flashFolder()), words("moon-lander.swf pocket-racer.swf tiny-tennis.swf"));
    QCOMPARE(contentOf(QDir(flashFolder()).filePath(QStringLiteral("pocket-racer.swf"))),
             httpGet(*m_network, m_server.url(QStringLiteral("movies/pocket-racer.swf"))));
    QCOMPARE(m_store->count(), std::optional<qint64>(3));
    QCOMPARE(openFilesIn(flashFolder()) + openFilesIn(picFolder()), 0);
}

QUrl TestGameAcquisition::answerLink(const QString &id, const QString &title, const QString &movie,
                                     const QString &picture) const
{
    const QString answer = QStringList{id, title, QStringLiteral("A game"), m_server.url(movie).toString(),
                                       m_server.url(picture).toString()}
                               .join(QLatin1Char('|'));
    return link(QStringLiteral("answer=") + QString::fromLatin1(QUrl::toPercentEncoding(answer)));
}

void TestGameAcquisition::unreadableLibraryStillGivesTheGame()
{
    // A library file that is not ours: the game is stored and played, though it cannot be recorded.
    QFile library(m_folder->filePath(GameStore::fileName()));
    QVERIFY(library.open(QIODevice::WriteOnly | QIODevice::Truncate) && library.write("not a library") > 0);
    library.close();
    m_acquisition->fetchDetails(link(QStringLiteral("id=4")));
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, waitMs);
    QCOMPARE(m_results.first().status, AcquisitionResult::Status::Installed);
    QVERIFY(!m_results.first().recorded);
    QCOMPARE(filesIn(flashFolder()), words("pocket-racer.swf"));
}

void TestGameAcquisition::theLastLinkIsTheOneShown_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("the earlier answer comes first") << "id=4"
                                                    << "id=5&delay=800";
    QTest::newRow("the earlier answer comes last") << "id=4&delay=800"
                                                   << "id=5";
}

void TestGameAcquisition::theLastLinkIsTheOneShown()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    m_acquisition->fetchDetails(link(first));
    m_acquisition->fetchDetails(link(second));
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 2, waitMs);
    // Only the second is announced; the first arrives as well, in the library only.
    QCOMPARE(m_events.count(QStringLiteral("details")), 1);
    QCOMPARE(m_events.count(QStringLiteral("movie")), 1);
    QCOMPARE(m_acquisition->game().gameId, QStringLiteral("5"));
    for (const AcquisitionResult &result : std::as_const(m_results)) {
        QCOMPARE(result.status, AcquisitionResult::Status::Installed);
        QCOMPARE(result.waitedFor, result.game.gameId == QLatin1String("5"));
    }
    QCOMPARE(filesIn(flashFolder()), words("pocket-racer.swf tiny-tennis.swf"));
    QCOMPARE(m_store->count(), std::optional<qint64>(2));
}

void TestGameAcquisition::aGameQueuedTwiceComesOnce_data()
{
    QTest::addColumn<QString>("again"); // a second link to game 4, clicked while it comes in
    QTest::newRow("the same link") << "id=4&moviefault=trickle-200";
    QTest::newRow("another link to the same game") << "id=4&delay=100";
}

void TestGameAcquisition::aGameQueuedTwiceComesOnce()
{
    QFETCH(QString, again);
    startSlowGame(QStringLiteral("id=4&moviefault=trickle-200"));
    m_acquisition->queueGame(link(QStringLiteral("id=5")));
    m_acquisition->fetchDetails(link(again));
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 2, 2 * waitMs);
    // Game 4 is the one waited for again: it plays, and comes once.
    QCOMPARE(m_results.first().game.gameId, QStringLiteral("4"));
    QVERIFY(m_results.first().waitedFor);
    QCOMPARE(m_results.last().game.gameId, QStringLiteral("5"));
    QCOMPARE(m_events.count(QStringLiteral("movie")), 1);
    QCOMPARE(m_acquisition->queue()->games().size(), 2);
    QCOMPARE(m_store->count(), std::optional<qint64>(2));
}

void TestGameAcquisition::failedGameClickedAgainArrives()
{
    m_acquisition->fetchDetails(link(QStringLiteral("id=4&moviefault=500")));
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, waitMs);
    QCOMPARE(m_results.first().status, AcquisitionResult::Status::Failed);
    QCOMPARE(m_acquisition->queue()->games().first().state, QueuedGame::State::Failed);
    // Another link to it brings the server's fresh answer to the game queued already.
    m_acquisition->fetchDetails(link(QStringLiteral("id=4")));
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 2, waitMs);
    QCOMPARE(m_results.last().status, AcquisitionResult::Status::Installed);
    QVERIFY(m_results.last().waitedFor);
    QCOMPARE(m_acquisition->queue()->games().size(), 1);
    QCOMPARE(m_store->count(), std::optional<qint64>(1));
}

void TestGameAcquisition::cancelledGameLeavesTheQueue()
{
    startSlowGame(QStringLiteral("id=4&moviefault=trickle-300"));
    m_acquisition->queueGame(link(QStringLiteral("id=5")));
    QTRY_COMPARE_WITH_TIMEOUT(m_acquisition->queue()->games().last().state, QueuedGame::State::Waiting, waitMs);
    m_acquisition->cancelGame(m_acquisition->queue()->games().first().serial);
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, waitMs);
    QCOMPARE(m_results.first().game.gameId, QStringLiteral("5"));
    QCOMPARE(m_acquisition->queue()->games().size(), 1);
    QCOMPARE(filesIn(flashFolder()), words("tiny-tennis.swf"));
    QCOMPARE(QDir(flashFolder()).entryList(QDir::Files | QDir::Hidden), words("tiny-tennis.swf"));
    QCOMPARE(m_store->count(), std::optional<qint64>(1));
}

void TestGameAcquisition::queueSurvivesARestart()
{
    m_acquisition->restoreQueue();
    startSlowGame(QStringLiteral("id=4&moviefault=trickle-300"));
    m_acquisition->queueGame(link(QStringLiteral("id=5")));
    m_acquisition->queueGame(link(QStringLiteral("id=999")));
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, waitMs); // the game that is none leaves the queue
    QTRY_COMPARE_WITH_TIMEOUT(m_acquisition->queue()->games().last().state, QueuedGame::State::Waiting, waitMs);
    const QString file = m_acquisition->queueFile();
    QVERIFY(QFileInfo::exists(file));

    // The program ends with both unfinished; the next run brings them without taking over the panel.
    m_acquisition = std::make_unique<GameAcquisition>(m_network.get(), m_fetch.get(), m_library.get());
    QSignalSpy finished(m_acquisition.get(), &GameAcquisition::finished);
    QSignalSpy shown(m_acquisition.get(), &GameAcquisition::detailsArrived);
    m_acquisition->restoreQueue();
    QCOMPARE(m_acquisition->queue()->games().size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 2 * waitMs);
    QCOMPARE(shown.size(), 0);
    QCOMPARE(filesIn(flashFolder()), words("pocket-racer.swf tiny-tennis.swf"));
    QCOMPARE(m_store->count(), std::optional<qint64>(2));
    QVERIFY(!QFileInfo::exists(file));
}

void TestGameAcquisition::queueFileGivesOnlyUsableGames_data()
{
    QTest::addColumn<QByteArray>("entry"); // one game of the file, as JSON
    QTest::addColumn<QString>("state");    // what it is queued as; empty: skipped
    const QByteArray game = R"("game": {"id": "4", "title": "Pocket Racer", "movie": "http://127.0.0.1/m.swf",
                                         "movieName": "%1", "pictureName": "%2"})";
    const auto with = [&](const char *movie, const char *picture) {
        return "{\"link\": \"http://127.0.0.1/game.asp?id=4\", " +
               QByteArray(game).replace("%1", movie).replace("%2", picture) + '}';
    };
    QTest::newRow("waiting") << with("racer.swf", "racer.png") << "Waiting";
    QTest::newRow("failed") << with("racer.swf", "").replace("}}", "}, \"failed\": true}") << "Failed";
    QTest::newRow("link only") << QByteArray(R"({"link": "https://127.0.0.1/game.asp?id=4"})") << "Details";
    QTest::newRow("movie name climbs out") << with("../racer.swf", "racer.png") << "Details";
    QTest::newRow("picture name in a folder") << with("racer.swf", "a/racer.png") << "Details";
    QTest::newRow("id not a server's") << with("racer.swf", "").replace("\"4\"", "\"-4\"") << "Details";
    QTest::newRow("link to a file") << QByteArray(R"({"link": "file:///etc/passwd"})") << "";
    QTest::newRow("no link") << QByteArray(R"({"game": {}})") << "";
}

void TestGameAcquisition::queueFileGivesOnlyUsableGames()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, state);
    const QString file = m_folder->filePath(QStringLiteral("queue.json"));
    QVERIFY(testfiles::writeFile(file, "[" + entry + ", 17, \"text\"]"));
    DownloadQueue queue;
    queue.setFile(file);
    const QList<QueuedGame> games = queue.read();
    QCOMPARE(games.size(), state.isEmpty() ? 0 : 1);
    if (state.isEmpty())
        return;
    const char *names[] = {"Details", "Waiting", "Downloading", "Failed", "Done"};
    QCOMPARE(QString::fromLatin1(names[int(games.first().state)]), state);
    QCOMPARE(games.first().game.has_value(), state != QLatin1String("Details"));
}

void TestGameAcquisition::filesOtherGamesNameStay_data()
{
    QTest::addColumn<QStringList>("rows");  // recorded before: "gameid|title|movie|picture"
    QTest::addColumn<QStringList>("files"); // in the folder before, each with content of its own
    QTest::addColumn<QString>("movie");     // what game 4's movie and picture are stored as; empty: not kept
    QTest::addColumn<QString>("picture");
    const QString other = QStringLiteral("9|Other Racer|pocket-racer.swf|pocket-racer.png");
    const QStringList otherFiles = {QStringLiteral("flash/pocket-racer.swf"), QStringLiteral("pic/pocket-racer.png")};
    QTest::newRow("another game's files") << QStringList{other} << otherFiles << "pocket-racer-2.swf"
                                          << "pocket-racer-2.png";
    QTest::newRow("named by a row, file gone") << QStringList{other} << QStringList() << "pocket-racer-2.swf"
                                               << "pocket-racer-2.png";
    QTest::newRow("files no row names") << QStringList() << otherFiles << "pocket-racer.swf"
                                        << "pocket-racer.png";
    QTest::newRow("its own files") << QStringList{QStringLiteral("4|Pocket Racer|pocket-racer.swf|pocket-racer.png")}
                                   << otherFiles << "pocket-racer.swf"
                                   << "pocket-racer.png";
    QTest::newRow("its own numbered files")
        << QStringList{other, QStringLiteral("4|Pocket Racer|pocket-racer-2.swf|pocket-racer-2.png")}
        << otherFiles +
               QStringList{QStringLiteral("flash/pocket-racer-2.swf"), QStringLiteral("pic/pocket-racer-2.png")}
        << "pocket-racer-2.swf"
        << "pocket-racer-2.png";
    QTest::newRow("same id and title, another movie")
        << QStringList{QStringLiteral("4|Pocket Racer|racer-old.swf|racer-old.png")}
        << QStringList{QStringLiteral("flash/racer-old.swf"), QStringLiteral("pic/racer-old.png")} << "racer-old.swf"
        << "racer-old.png";
    QTest::newRow("same id and movie, another title")
        << QStringList{QStringLiteral("4|Pocket Racer Deluxe|pocket-racer-3.swf|pocket-racer-3.png")}
        << QStringList{QStringLiteral("flash/pocket-racer-3.swf")} << "pocket-racer-3.swf"
        << "pocket-racer-3.png";
    QTest::newRow("same id, plainly another game")
        << QStringList{QStringLiteral("4|Space Miner|space-miner.swf|space-miner.png")}
        << QStringList{QStringLiteral("flash/space-miner.swf"), QStringLiteral("pic/space-miner.png")} << QString()
        << QString();
}

void TestGameAcquisition::filesOtherGamesNameStay()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, files);
    QFETCH(QString, movie);
    QFETCH(QString, picture);
    QVERIFY(m_store->open_db());
    for (const QString &row : rows) {
        const QStringList f = row.split(QLatin1Char('|'));
        QVERIFY(m_store->insert(f.at(0), f.at(1), f.at(2), f.at(3), QStringLiteral("Recorded before")));
    }
    QVERIFY(QDir().mkpath(flashFolder()));
    for (const QString &file : files)
        QVERIFY(testfiles::writeFile(m_folder->filePath(file), file.toUtf8()));
    const QStringList treeBefore = treeOf(m_folder->path());
    const auto recorded = [this] {
        QStringList out;
        for (const GameRecord &row : m_store->gamesNewestFirst().value_or(QVector<GameRecord>()))
            out << QStringList{row.gameId, row.title, row.movieFile, row.pictureFile}.join(QLatin1Char('|'));
        out.sort();
        return out;
    };
    const QStringList rowsBefore = recorded();

    m_acquisition->fetchDetails(link(QStringLiteral("id=4")));
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, waitMs);
    const AcquisitionResult result = m_results.first();
    if (movie.isEmpty()) {
        // Told, with the library game's title; nothing fetched, nothing written, the row as it was.
        QCOMPARE(m_events, words("finished"));
        QCOMPARE(result.status, AcquisitionResult::Status::IdInUse);
        QCOMPARE(result.heldBy, QStringLiteral("Space Miner"));
        QCOMPARE(GameAcquisition::idInUseMessage(result.heldBy),
                 QStringLiteral("This game's number is already used by another game in your library: Space Miner"));
        QCOMPARE(treeOf(m_folder->path()), treeBefore);
        QCOMPARE(recorded(), rowsBefore);
        return;
    }
    QCOMPARE(result.status, AcquisitionResult::Status::Installed);
    QVERIFY(result.recorded);
    QCOMPARE(result.game.movieFile, movie);
    QCOMPARE(result.game.pictureFile, picture);
    QCOMPARE(m_acquisition->save_path(), QDir(flashFolder()).filePath(movie));
    QCOMPARE(contentOf(QDir(flashFolder()).filePath(movie)), httpGet(*m_network, QUrl(result.game.movieUrl)));
    QCOMPARE(contentOf(QDir(picFolder()).filePath(picture)), httpGet(*m_network, QUrl(result.game.pictureUrl)));
    // Every other file as it was, and nothing else beside them.
    QStringList expected = files + QStringList{QStringLiteral("flash/") + movie, QStringLiteral("pic/") + picture};
    expected.removeDuplicates();
    for (const QString &file : files) {
        if (!file.endsWith(QLatin1Char('/') + movie) && !file.endsWith(QLatin1Char('/') + picture))
            QCOMPARE(contentOf(m_folder->filePath(file)), file.toUtf8());
    }
    QStringList present;
    for (const QString &name : filesIn(flashFolder()))
        present << QStringLiteral("flash/") + name;
    for (const QString &name : filesIn(picFolder()))
        present << QStringLiteral("pic/") + name;
    present.sort();
    expected.sort();
    QCOMPARE(present, expected);
    // Game 4 once, naming its files; a row it had before stays as it was.
    QStringList rowsAfter = rowsBefore;
    if (!std::any_of(rows.cbegin(), rows.cend(),
                     [](const QString &row) { return row.startsWith(QLatin1String("4|")); }))
        rowsAfter << QStringList{QStringLiteral("4|Pocket Racer"), movie, picture}.join(QLatin1Char('|'));
    rowsAfter.sort();
    QCOMPARE(recorded(), rowsAfter);
}

void TestGameAcquisition::fullDiskFailsTheDownloadCleanly_data()
{
    QTest::addColumn<QString>("movie"); // a 2 MB movie, for a disk that holds 1 MiB
    QTest::newRow("size announced") << "movies/size-2000000.swf";
    QTest::newRow("size unknown until the end") << "fault/chunked/movies/size-2000000.swf";
}

void TestGameAcquisition::fullDiskFailsTheDownloadCleanly()
{
    QFETCH(QString, movie);
    FullDisk disk(flashFolder(), 1024 * 1024);
    QVERIFY(disk.isValid());

    m_acquisition->fetchDetails(
        answerLink(QStringLiteral("40"), QStringLiteral("Big Game"), movie, QStringLiteral("pics/tiny-tennis.png")));
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, waitMs);
    const AcquisitionResult result = m_results.first();
    QCOMPARE(result.status, AcquisitionResult::Status::Failed);
    QVERIFY(!result.errorText.isEmpty());
    QVERIFY(!m_events.contains(QLatin1String("movie")));
    QVERIFY(filesIn(flashFolder()).isEmpty());
    QVERIFY(filesIn(picFolder()).isEmpty());
    QCOMPARE(openFilesIn(flashFolder()), 0);
    QCOMPARE(m_store->count(), std::optional<qint64>(0));
    const QStringList warnings = m_log->warnings(QStringLiteral("quillabrix.portal"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(result.errorText), qPrintable(warnings.first()));
}

void TestGameAcquisition::cancelStopsSilentlyAndLeavesNoFile()
{
    QVERIFY(!m_acquisition->cancel());
    startSlowGame(QStringLiteral("id=4&moviefault=trickle-300"));
    QVERIFY(m_acquisition->cancel());
    QVERIFY(!m_acquisition->isDownloading());
    QCOMPARE(openFilesIn(flashFolder()), 0);
    QVERIFY(filesIn(flashFolder()).isEmpty());
    QVERIFY(!m_acquisition->cancel());

    // A round trip to the server lets anything still queued arrive.
    bool answered = false;
    m_fetch->GetPage(m_server.url(QStringLiteral("stats")), this, [&](const auto &) { answered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(answered, waitMs);
    QCOMPARE(m_events, words("details progress"));
    QVERIFY(filesIn(flashFolder()).isEmpty());
    QCOMPARE(m_store->count(), std::optional<qint64>(0));
    QVERIFY(m_log->warnings(QStringLiteral("quillabrix.portal")).isEmpty());
}

void TestGameAcquisition::credentialsInUrlsNeverReachTheLog_data()
{
    QTest::addColumn<QString>("link"); // a game link that carries a password, as do the URLs in it
    const QString secret = QStringLiteral("http://user:secret@127.0.0.1:%1/").arg(m_server.port());
    const QString closed = QStringLiteral("http://user:secret@127.0.0.1:%1/").arg(PortalServer::closedPort());
    QTest::newRow("details refused") << secret + QStringLiteral("game.asp?id=999");
    QTest::newRow("no answer") << closed + QStringLiteral("game.asp?id=4");
    QTest::newRow("movie failed") << secret + QStringLiteral("game.asp?id=4&movieurl=") +
                                         QString::fromLatin1(QUrl::toPercentEncoding(
                                             secret + QStringLiteral("fault/404/movies/a.swf")));
    QTest::newRow("picture failed") << secret + QStringLiteral("game.asp?id=4&picurl=") +
                                           QString::fromLatin1(QUrl::toPercentEncoding(
                                               secret + QStringLiteral("fault/404/pics/a.png")));
}

void TestGameAcquisition::credentialsInUrlsNeverReachTheLog()
{
    QFETCH(QString, link);
    m_acquisition->fetchDetails(QUrl(link));
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, waitMs);
    const QStringList warnings = m_log->warnings(QStringLiteral("quillabrix.portal"));
    QVERIFY(!warnings.isEmpty());
    for (const QString &line : warnings)
        QVERIFY2(line.contains(QLatin1String("http://127.0.0.1:")) && !line.contains(QLatin1String("secret")),
                 qPrintable(line));
}

QTEST_GUILESS_MAIN(TestGameAcquisition)
#include "tst_gameacquisition.moc"
