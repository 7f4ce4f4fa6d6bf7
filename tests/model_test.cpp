/*
 * Runs a test class without test slots under a QCoreApplication.
 */
#include <QTest>
class ModelTest : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(ModelTest)
#include "model_test.moc"
