// Servers that crash, stop, or lose the connection, and faults of set-up.

#include "tests/ledger/CuttingProxy.h"
#include "tests/ledger/LedgerTest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <array>
#include <atomic>
#include <csignal>
#include <set>

#include <sys/mount.h>

using ledger::ClaimRequest;
using ledger::ClaimResult;
using ledger::Fault;
using ledger::Ledger;

namespace {

class Outages : public LedgerTest {
  protected:
    void SetUp() override {
        LedgerTest::SetUp();
        place += QStringLiteral("&connect_timeout=2");
    }
    static PostgresServer& server() { return PostgresServer::instance(); }
    /// The place, through a proxy in the test's folder.
    [[nodiscard]] QString placeThroughProxy() const {
        return QString(place).replace(server().socketFolder(), folder.path("."));
    }
};

INSTANTIATE_TEST_SUITE_P(Server, Outages, testing::Values(Backend::postgres));

TEST_P(Outages, ARepeatedCallSettlesAnUnknownCommit) {
    CuttingProxy proxy(folder.path("."), server().socketFolder());
    Ledger station;
    Fault fault;
    ASSERT_TRUE(station.open(placeThroughProxy(), Ledger::Access::station, QStringLiteral("one"), fault))
        << text(fault);
    int number = 0;
    ledger::RecordRow line;
    for (const CuttingProxy::Cut cut : {CuttingProxy::Cut::beforeCommit, CuttingProxy::Cut::afterCommit}) {
        const bool isCommitted = cut == CuttingProxy::Cut::afterCommit;
        // Claims the same device twice. The repeated call must give the results of the first call.
        const QByteArray serial = "device" + QByteArray::number(++number);
        const std::array requests = {request(serial.constData(), {number}), request(serial.constData(), {number + 100}),
                                     request((serial + "x").constData(), {number})};
        std::array<ClaimResult, 3> results;
        proxy.cutNext(cut);
        ASSERT_FALSE(station.claim(requests, results, fault));
        EXPECT_EQ(fault.kind, Fault::Kind::unreachable) << text(fault);
        // The connection is cut before or after the server's commit.
        EXPECT_EQ(sql("SELECT count(*) FROM claim WHERE serial = '" + serial + "'"), isCommitted ? "1\n" : "0\n");
        ASSERT_TRUE(station.claim(requests, results, fault)) << text(fault);
        EXPECT_STREQ(name(results[0].kind), "claimed");
        EXPECT_EQ(results[0].attempt.number, 1);
        EXPECT_STREQ(name(results[1].kind), "heldHere");
        EXPECT_STREQ(name(results[2].kind), "ivUsed");
        // After a success, the same call counts as a new one.
        ASSERT_TRUE(station.claim(requests, results, fault)) << text(fault);
        EXPECT_STREQ(name(results[0].kind), "heldHere");

        const ledger::Outcome outcome{results[0].attempt, ledger::Outcome::Kind::proven, {}, {}};
        line = lineAfter(line);
        bool isFinal = false;
        proxy.cutNext(cut);
        ASSERT_FALSE(station.finish({&outcome, 1}, {&line, 1}, {&isFinal, 1}, fault));
        EXPECT_EQ(fault.kind, Fault::Kind::unreachable) << text(fault);
        // Other calls in between don't matter.
        ledger::Head head;
        ASSERT_TRUE(station.head(head, fault)) << text(fault);
        EXPECT_EQ(head.records, isCommitted ? line.number : line.number - 1);
        ASSERT_TRUE(station.finish({&outcome, 1}, {&line, 1}, {&isFinal, 1}, fault)) << text(fault);
        EXPECT_TRUE(isFinal);

        ledger::Lease before;
        ASSERT_TRUE(station.lease(8, before, fault));
        ledger::Lease lease;
        proxy.cutNext(cut);
        ASSERT_FALSE(station.lease(8, lease, fault));
        ASSERT_TRUE(station.lease(8, lease, fault)) << text(fault);
        EXPECT_EQ(lease.first, before.first + 8);

        line = lineAfter(line);
        ledger::Attempt recalled;
        proxy.cutNext(cut);
        const QString reason = QStringLiteral("x");
        ASSERT_FALSE(
            station.recall(outcome.attempt.product, outcome.attempt.serial, reason, {&line, 1}, recalled, fault));
        ASSERT_TRUE(
            station.recall(outcome.attempt.product, outcome.attempt.serial, reason, {&line, 1}, recalled, fault))
            << text(fault);
        EXPECT_EQ(recalled.number, 1);

        line = lineAfter(line);
        const QByteArray epoch = fingerprint(number).left(8);
        proxy.cutNext(cut);
        ASSERT_FALSE(station.newEpoch(epoch, before.epoch, {&line, 1}, fault));
        ASSERT_TRUE(station.newEpoch(epoch, before.epoch, {&line, 1}, fault)) << text(fault);
        ASSERT_TRUE(station.head(head, fault));
        EXPECT_EQ(head.epoch, epoch);

        const std::array ivs = {ledger::IvUse{fingerprint(7), part(number)}, ledger::IvUse{fingerprint(0), part(1)}};
        qint64 added = 0;
        proxy.cutNext(cut);
        ASSERT_FALSE(station.importIvs(ivs, QStringLiteral("old"), {}, added, fault));
        ASSERT_TRUE(station.importIvs(ivs, QStringLiteral("old"), {}, added, fault)) << text(fault);
        EXPECT_EQ(added, 1);
    }
    EXPECT_EQ(sql("SELECT count(*) FROM epoch"), "3\n");
    EXPECT_EQ(findings(station), "");
}

TEST_P(Outages, ClaimsSurviveCrashesOfTheServer) {
    constexpr int batches = 120;
    constexpr int batch = 8;
    std::atomic<int> opened = 0;
    std::atomic<int> outages = 0;
    std::array<std::set<QString>, 2> claimed;
    const auto work = [&](std::size_t me) {
        const auto station = open(me == 0 ? "left" : "right");
        ++opened;
        for (int first = 0; first < batches; ++first) {
            std::vector<ClaimRequest> requests;
            for (int i = 0; i < batch; ++i) {
                const int device = first * batch + i;
                requests.push_back(
                    request(QByteArray::number(device).constData(), {device + 100000 * static_cast<int>(me)}));
            }
            std::vector<ClaimResult> results(requests.size());
            Fault fault;
            QElapsedTimer timer;
            timer.start();
            while (!station->claim(requests, results, fault)) {
                ++outages;
                ASSERT_EQ(fault.kind, Fault::Kind::unreachable) << text(fault);
                ASSERT_LT(timer.elapsed(), 60000) << text(fault);
                QThread::msleep(20);
            }
            for (const ClaimResult& result : results) {
                if (result.kind == ClaimResult::Kind::claimed) {
                    claimed[me].insert(result.attempt.serial);
                }
            }
        }
    };
    const std::unique_ptr<QThread> left(QThread::create(work, std::size_t{0}));
    const std::unique_ptr<QThread> right(QThread::create(work, std::size_t{1}));
    left->start();
    right->start();
    while (opened < 2) {
        QThread::msleep(1);
    }
    for (int i = 0; i < 4; ++i) {
        QThread::msleep(static_cast<unsigned long>(90 + 40 * i));
        server().crash();
    }
    left->wait();
    right->wait();
    ASSERT_TRUE(server().fault().isEmpty()) << server().fault().toStdString();
    EXPECT_GT(outages, 0) << "no crash was noticed";
    // Each device has one claim, and its station has received it.
    EXPECT_EQ(claimed[0].size() + claimed[1].size(), static_cast<std::size_t>(batches * batch));
    for (const char* const name : {"left", "right"}) {
        const auto& mine = claimed[name == QByteArray("left") ? 0 : 1];
        EXPECT_EQ(sql("SELECT count(*) FROM claim WHERE station = '" + QByteArray(name) + "'"),
                  QByteArray::number(static_cast<qulonglong>(mine.size())) + '\n');
    }
    EXPECT_EQ(findings(*open("third")), "");
}

TEST_P(Outages, AStoppedServerIsUnreachableForAWhile) {
    const auto station = open("one");
    const std::array requests = {request("A", {1})};
    std::array<ClaimResult, 1> results;
    Fault fault;
    ASSERT_TRUE(station->claim(requests, results, fault)) << text(fault);
    server().signalAll(SIGSTOP);
    QElapsedTimer timer;
    timer.start();
    const std::array next = {request("B", {2})};
    const bool isClaimed = station->claim(next, results, fault);
    const qint64 first = timer.restart();
    const std::string firstFault = text(fault);
    const bool isClaimedAgain = station->claim(next, results, fault);  // connects again
    const qint64 second = timer.elapsed();
    server().signalAll(SIGCONT);
    EXPECT_FALSE(isClaimed);
    EXPECT_FALSE(isClaimedAgain);
    EXPECT_TRUE(QString::fromStdString(firstFault).startsWith(QStringLiteral("unreachable: the server of ")))
        << firstFault;
    EXPECT_EQ(fault.kind, Fault::Kind::unreachable) << text(fault);
    EXPECT_LT(first, 12000);
    EXPECT_LT(second, 12000);
    timer.restart();
    while (!station->claim(next, results, fault) && timer.elapsed() < 30000) {
        EXPECT_EQ(fault.kind, Fault::Kind::unreachable) << text(fault);
    }
    EXPECT_STREQ(name(results[0].kind), "claimed");
    EXPECT_EQ(results[0].attempt.number, 1);
    EXPECT_EQ(findings(*station), "");
}

TEST_P(Outages, AClosedConnectionToAStoppedServerEnds) {
    auto station = open("one");
    (void)claimOne(*station, request("A", {1}));
    server().signalAll(SIGSTOP);
    QElapsedTimer timer;
    timer.start();
    station.reset();
    const qint64 elapsed = timer.elapsed();
    server().signalAll(SIGCONT);
    EXPECT_LT(elapsed, 12000);
}

TEST_P(Outages, SetUpFaultsAreReportedWithoutThePassword) {
    server().psql(QStringLiteral("postgres"), QStringLiteral("owner"),
                  "CREATE ROLE guarded LOGIN PASSWORD 'right-secret'");
    server().psql(database, QStringLiteral("owner"), "GRANT ledger_station TO guarded");
    const QString empty = server().newDatabase();
    server().psql(empty, QStringLiteral("owner"),
                  "CREATE SCHEMA ledger; CREATE TABLE ledger.schema_version (version bigint, "
                  "application text); INSERT INTO ledger.schema_version VALUES (1, 'x')");
    const QString none = server().newDatabase();
    const auto url = [](const char* user, const QString& name) {
        return QStringLiteral("postgresql://%1@/%2?host=%3&connect_timeout=2")
            .arg(QString::fromUtf8(user), name, server().socketFolder());
    };
    struct Case {
        QString place;
        Fault::Kind kind;
        const char* contained;
    };
    const Case cases[] = {
        {url("guarded:wrong-secret", database), Fault::Kind::failed, "password authentication failed"},
        {url("guarded", database), Fault::Kind::failed, "no password supplied"},
        {url("nobody-we-know", database), Fault::Kind::failed, "does not exist"},
        {url("owner", QStringLiteral("no_database")), Fault::Kind::failed, "does not exist"},
        {url("owner", none), Fault::Kind::refused, "has no ledger"},
        {url("owner", empty), Fault::Kind::refused, "belongs to another application"},
        {QStringLiteral("postgresql://u:the-secret@/x?host=/does/not/exist"), Fault::Kind::unreachable, "No such file"},
        {QStringLiteral("postgresql://u:the-secret@127.0.0.1:1/x"), Fault::Kind::unreachable, "Connection refused"},
    };
    for (const Case& row : cases) {
        Ledger opened;
        Fault fault;
        EXPECT_FALSE(opened.open(row.place, Ledger::Access::station, QStringLiteral("one"), fault));
        EXPECT_EQ(fault.kind, row.kind) << text(fault);
        EXPECT_TRUE(fault.text.contains(QLatin1String(row.contained))) << text(fault);
        EXPECT_FALSE(fault.text.contains(QLatin1String("secret"))) << text(fault);
    }
    Ledger opened;
    Fault fault;
    EXPECT_TRUE(
        opened.open(url("guarded:right-secret", database), Ledger::Access::station, QStringLiteral("one"), fault))
        << text(fault);
    // libpq reads the password from a file.
    const QString passwords = folder.write("passwords", "*:*:*:guarded:right-secret\n");
    ASSERT_TRUE(QFile::setPermissions(passwords, QFile::ReadOwner | QFile::WriteOwner));
    qputenv("PGPASSFILE", passwords.toUtf8());
    Ledger second;
    EXPECT_TRUE(second.open(url("guarded", database), Ledger::Access::station, QStringLiteral("two"), fault))
        << text(fault);
    qunsetenv("PGPASSFILE");
}

// A file system of a given size for a tablespace of the server.
class SmallDisk {
  public:
    explicit SmallDisk(const QString& folder) : path_(QFile::encodeName(folder)) {}
    ~SmallDisk() {
        if (isMounted_) {
            umount2(path_.constData(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    [[nodiscard]] bool setSize(const char* size) {
        const QByteArray options = QByteArray("mode=0777,size=") + size;
        isMounted_ = mount("none", path_.constData(), "tmpfs", isMounted_ ? MS_REMOUNT : 0, options.constData()) == 0 ||
                     isMounted_;
        return isMounted_;
    }

  private:
    QByteArray path_;
    bool isMounted_ = false;
};

TEST_P(Outages, AFullDiskOfTheServerCommitsNothingByHalf) {
    const QString folderName = server().socketFolder() + QStringLiteral("/disk");
    ASSERT_TRUE(QDir().mkpath(folderName));
    SmallDisk disk(folderName);
    if (!disk.setSize("9m")) {
        GTEST_SKIP() << "only root can mount a small file system";
    }
    ASSERT_TRUE(QDir().mkdir(folderName + QStringLiteral("/space")));
    server().own(folderName + QStringLiteral("/space"));
    const auto owner = QStringLiteral("owner");
    EXPECT_EQ(server().psql(QStringLiteral("postgres"), owner,
                            "CREATE TABLESPACE small LOCATION '" + folderName.toUtf8() + "/space'"),
              "");
    EXPECT_EQ(server().psql(QStringLiteral("postgres"), owner, "CREATE DATABASE small TABLESPACE small"), "");
    database = QStringLiteral("small");
    Fault fault;
    ASSERT_TRUE(Ledger::create(server().url(database, owner), fault)) << text(fault);
    EXPECT_FALSE(server().psql(database, owner, roleStatements()).contains("ERROR"));
    place = server().url(database, QStringLiteral("ledger_station"));
    {
        const auto station = open("one");
        std::vector<ClaimRequest> requests(64);
        std::vector<ClaimResult> results(64);
        int claimed = 0;
        bool isFull = false;
        for (int round = 0; round < 500 && !isFull; ++round) {
            for (int i = 0; i < 64; ++i) {
                const int device = round * 64 + i;
                requests[static_cast<std::size_t>(i)] =
                    request(QByteArray::number(device).constData(), {device, 1000000 + device});
            }
            isFull = !station->claim(requests, results, fault);
            claimed += isFull ? 0 : 64;
        }
        ASSERT_TRUE(isFull);
        EXPECT_EQ(fault.kind, Fault::Kind::failed) << text(fault);
        EXPECT_TRUE(fault.text.contains(QStringLiteral("No space left on device"))) << text(fault);
        EXPECT_EQ(sql("SELECT count(*) FROM claim"), QByteArray::number(claimed) + '\n');
        EXPECT_EQ(sql("SELECT count(*) FROM iv"), QByteArray::number(2 * claimed) + '\n');
        // With more room, the same call succeeds.
        ASSERT_TRUE(disk.setSize("64m"));
        ASSERT_TRUE(station->claim(requests, results, fault)) << text(fault);
        EXPECT_STREQ(name(results[63].kind), "claimed");
        EXPECT_EQ(findings(*station), "");
    }
    EXPECT_EQ(server().psql(QStringLiteral("postgres"), owner, "DROP DATABASE small (FORCE)"), "");
    EXPECT_EQ(server().psql(QStringLiteral("postgres"), owner, "DROP TABLESPACE small"), "");
}

TEST_P(Outages, AStationRoleCannotDoMore) {
    EXPECT_STREQ(name(claimOne(*open("one"), request("A", {1})).kind), "claimed");
    for (const char* const statement :
         {"TRUNCATE ledger.iv CASCADE", "DROP TABLE ledger.iv", "ALTER TABLE ledger.iv DISABLE TRIGGER ALL",
          "CREATE TABLE ledger.x (y bigint)", "INSERT INTO ledger.schema_version VALUES (2, 'x')",
          "UPDATE ledger.schema_version SET version = 2", "DROP FUNCTION ledger.refuse CASCADE"}) {
        const QByteArray output = server().psql(database, QStringLiteral("ledger_station"), statement);
        EXPECT_TRUE(output.contains("permission denied") || output.contains("must be owner")) << output.constData();
    }
    EXPECT_TRUE(sql("TRUNCATE iv").contains("the ledger is append-only"));
    Fault fault;
    EXPECT_FALSE(Ledger::create(server().url(server().newDatabase(), QStringLiteral("ledger_station")), fault));
    EXPECT_TRUE(fault.text.contains(QStringLiteral("permission denied"))) << text(fault);
}

}  // namespace
