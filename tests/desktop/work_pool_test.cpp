// The work pool and the allocator's arenas are sized to the machine: a few
// threads whatever the number of processors, and arenas to match.
#include "memory_allocator.h"
#include "work_pool.h"

#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>

class WorkPoolTest : public QObject {
    Q_OBJECT

private slots:
    void sizedToTheMachine_data() {
        QTest::addColumn<int>("processors");
        QTest::addColumn<int>("threads");
        QTest::newRow("one") << 1 << 2;
        QTest::newRow("two") << 2 << 2;
        QTest::newRow("four") << 4 << 3;
        QTest::newRow("eight") << 8 << 4;
        QTest::newRow("sixty-four") << 64 << 4;
        QTest::newRow("unknown") << 0 << 2;
    }

    void sizedToTheMachine() {
        QFETCH(int, processors);
        QFETCH(int, threads);
        QCOMPARE(workPoolThreads(processors), threads);
        // An arena for each thread that allocates at once, a few in all.
        QCOMPARE(allocatorArenas(processors), threads + 2);
    }

    // However much work is queued, no more than its threads run at once.
    void runsAtMostItsThreads() {
        QThreadPool& pool = workPool();
        QCOMPARE(pool.maxThreadCount(), workPoolThreads(QThread::idealThreadCount()));
        std::atomic<int> running{0};
        std::atomic<int> most{0};
        std::atomic<int> done{0};
        constexpr int pieces = 24;
        for (int i = 0; i < pieces; ++i) {
            pool.start([&] {
                const int now = ++running;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                QThread::msleep(10);
                --running;
                ++done;
            });
        }
        QTRY_COMPARE(done.load(), pieces);
        QVERIFY(most.load() <= maximumWorkThreads);
        QVERIFY(most.load() >= 1);
    }
};

QTEST_GUILESS_MAIN(WorkPoolTest)
#include "work_pool_test.moc"
