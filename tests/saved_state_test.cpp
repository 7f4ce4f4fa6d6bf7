/*
 * Runs a test class without slots, needing no GUI application.
 */
#include <QTest>
class SavedStateTest : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(SavedStateTest)
#include "saved_state_test.moc"
